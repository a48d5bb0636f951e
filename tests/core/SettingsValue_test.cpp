/*
 * Checks how loosely typed settings are turned into typed values, both directly and after a trip
 * through a settings file. The readers return an optional that is empty when a value does not fit,
 * so a refusal differs from a stored 0 or false. The last test writes with one UserDefaults, lets
 * it go and reads with another, which ties the rules for text values to what a file really gives
 * back.
 */
#include "Infrastructures/SettingsValue.h"
#include "Infrastructures/UserDefaults.h"

#include <QTemporaryDir>
#include <QVariantHash>
#include <QVariantMap>
#include <gtest/gtest.h>

namespace {

TEST(SettingsValueTest, NumbersAreTakenOnlyWhenTheyAreExactlyOfTheExpectedKind)
{
    // One input with the answer expected from each of the three readers; std::nullopt means that
    // the reader has to refuse it.
    struct Case {
        QVariant value;
        std::optional<int64_t> integer;
        std::optional<bool> boolean;
        std::optional<float> float32;
    };
    // The kinds overlap on purpose: 0 and 1 are also booleans, but 2 is not, and true is no
    // number. 2^63 is one above the largest int64_t, so the integer reader refuses it, while a
    // power of two fits a float exactly.
    const Case cases[] = {
        {QVariant(100), 100, std::nullopt, 100.0f},
        {QVariant(qlonglong(-5)), -5, std::nullopt, -5.0f},
        {QVariant(150.0), 150, std::nullopt, 150.0f},
        {QVariant(13.5), std::nullopt, std::nullopt, 13.5f},
        // 13.1 has no exact float: a float setting ignores it.
        {QVariant(13.1), std::nullopt, std::nullopt, std::nullopt},
        {QVariant(0), 0, false, 0.0f},
        {QVariant(1), 1, true, 1.0f},
        {QVariant(2), 2, std::nullopt, 2.0f},
        {QVariant(true), std::nullopt, true, std::nullopt},
        {QVariant(qulonglong(1) << 63), std::nullopt, std::nullopt, 9223372036854775808.0f},
        {QVariant(std::numeric_limits<double>::infinity()), std::nullopt, std::nullopt, std::nullopt},
        // What a settings file gives back after a restart.
        {QVariant(QStringLiteral("100")), 100, std::nullopt, 100.0f},
        {QVariant(QStringLiteral("20.5")), std::nullopt, std::nullopt, 20.5f},
        {QVariant(QStringLiteral("true")), std::nullopt, true, std::nullopt},
        {QVariant(QStringLiteral("false")), std::nullopt, false, std::nullopt},
        {QVariant(QStringLiteral("1")), 1, true, 1.0f},
        {QVariant(QStringLiteral("loud")), std::nullopt, std::nullopt, std::nullopt},
        {QVariant(QStringLiteral("")), std::nullopt, std::nullopt, std::nullopt},
        {QVariant(QVariantList{1}), std::nullopt, std::nullopt, std::nullopt},
        {QVariant(), std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case &testCase : cases) {
        // An invalid QVariant may have no type name, and adding a null pointer to a std::string is
        // undefined, hence the check in the next line.
        const char *type = testCase.value.typeName();
        SCOPED_TRACE(testCase.value.toString().toStdString() + " of type " + (type ? type : "none"));
        EXPECT_EQ(SettingsValue::integer(testCase.value), testCase.integer);
        EXPECT_EQ(SettingsValue::boolean(testCase.value), testCase.boolean);
        EXPECT_EQ(SettingsValue::float32(testCase.value), testCase.float32);
    }
}

TEST(SettingsValueTest, AMuteListIsTakenOnlyWhenEveryEntryMapsTextsToTexts)
{
    const QVariantMap word{{QStringLiteral("Word"), QStringLiteral("草")}};
    // The parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(SettingsValue::textDictionaryArray(QVariantList{word, word}), (QVariantList{word, word}));
    EXPECT_EQ(SettingsValue::textDictionaryArray(QVariantList{}), QVariantList{});
    // A hash is accepted too, but the result holds it as a QVariantMap, so callers deal with one
    // kind of entry.
    const QVariantHash hashed{{QStringLiteral("UserId"), QStringLiteral("12345")}};
    EXPECT_EQ(SettingsValue::textDictionaryArray(QVariantList{hashed}),
              (QVariantList{QVariantMap{{QStringLiteral("UserId"), QStringLiteral("12345")}}}));

    const QVariantMap number{{QStringLiteral("Word"), 5}};
    // One unsuitable entry refuses the whole list; the good entry before it is not returned on its
    // own.
    EXPECT_FALSE(SettingsValue::textDictionaryArray(QVariantList{word, number}));
    EXPECT_FALSE(SettingsValue::textDictionaryArray(QVariantList{word, QStringLiteral("草")}));
    EXPECT_FALSE(SettingsValue::textDictionaryArray(QVariant(QStringList{QStringLiteral("草")})));
    EXPECT_FALSE(SettingsValue::textDictionaryArray(QVariant(word)));
    EXPECT_FALSE(SettingsValue::textDictionaryArray(QVariant()));
}

TEST(SettingsValueTest, StoredValuesReadBackAfterARestartKeepTheirKind)
{
    QTemporaryDir directory;
    const QString file = directory.filePath(QStringLiteral("defaults.ini"));
    const QVariantList words{QVariantMap{{QStringLiteral("Word"), QStringLiteral("草")}}};
    {
        // The inner block ends this object's life before the file is opened again, which stands in
        // for a restart.
        UserDefaults defaults(file);
        defaults.setValue(QStringLiteral("Volume"), 40);
        defaults.setValue(QStringLiteral("Size"), 14.0);
        defaults.setValue(QStringLiteral("Flag"), true);
        defaults.setValue(QStringLiteral("Words"), words);
        defaults.sync();
    }
    const UserDefaults reopened(file);
    // Each key is read with the reader for the kind it was stored as, so the check holds even if
    // the file hands the value back as text.
    EXPECT_EQ(SettingsValue::integer(reopened.storedValue(QStringLiteral("Volume"))), 40);
    EXPECT_EQ(SettingsValue::float32(reopened.storedValue(QStringLiteral("Size"))), 14.0f);
    EXPECT_EQ(SettingsValue::boolean(reopened.storedValue(QStringLiteral("Flag"))), true);
    EXPECT_EQ(SettingsValue::textDictionaryArray(reopened.storedValue(QStringLiteral("Words"))), words);
}

} // namespace
