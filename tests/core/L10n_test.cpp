/*
 * Checks text lookup from its lowest layer up: filling the conversions of a format, choosing and
 * loading a language's table, and the accessor functions that show the table's texts.
 * formattedKeys divides the keys into those whose text takes arguments and the plain ones, and
 * both the table test and the accessor test rely on that division. The accessor tests load the
 * table for the system's own UI languages and compare against it, so they are not tied to one
 * language.
 */
#include "Extensions/TextFormatter.h"
#include "Infrastructures/LocalizedStrings.h"
#include "L10n.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace {

using TextFormatter::Argument;

// A conversion without an argument stays as written, and surplus arguments are dropped. The
// argument's own type decides how it shows, so %d given a string prints the string. In "%2$@
// before %1$d" the positions pick the arguments: 7 and x give "x before 7".
TEST(TextFormatterTest, FormatsWithinTheArgumentsGiven)
{
    const struct {
        const char *format;
        QList<Argument> arguments;
        const char *text;
    } cases[] = {
        {"%d / %d", {int64_t(3), int64_t(10)}, "3 / 10"},
        {"%ld件 %lld個 %i %u", {int64_t(1), int64_t(-2), int64_t(3), int64_t(4)}, "1件 -2個 3 4"},
        {"user %@", {QStringLiteral("ななし")}, "user ななし"},
        {"%2$@ before %1$d", {int64_t(7), QStringLiteral("x")}, "x before 7"},
        {"100%%", {}, "100%"},
        {"%%d", {int64_t(1)}, "%d"},
        {"%d and %d", {int64_t(1)}, "1 and %d"},
        {"%@", {}, "%@"},
        {"%3$d", {int64_t(1)}, "%3$d"},
        {"only %d", {int64_t(1), int64_t(2), QStringLiteral("extra")}, "only 1"},
        {"%d", {QStringLiteral("text")}, "text"},
        {"%@", {int64_t(42)}, "42"},
        {"%f %5d %", {int64_t(1)}, "%f %5d %"},
        {"no conversions", {int64_t(1)}, "no conversions"},
        {"", {}, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TextFormatter::format(QString::fromUtf8(c.format), c.arguments), QString::fromUtf8(c.text))
            << c.format;
}

// The first listed language that has a table wins, with the region ignored: fr-FR, ja gives ja,
// while en-GB, ja-JP stops at en. A list without a match, an empty one and "C" end at en.
TEST(LocalizedStringsTest, PreferredLanguageFallsBackToEnglish)
{
    const struct {
        QStringList uiLanguages;
        const char *language;
    } cases[] = {
        {{"ja-JP"}, "ja"}, {{"fr-FR", "ja"}, "ja"}, {{"en-GB", "ja-JP"}, "en"},
        {{"fr"}, "en"},    {{}, "en"},              {{"C"}, "en"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LocalizedStrings::preferredLanguage(c.uiLanguages), QString::fromUtf8(c.language))
            << c.uiLanguages.join(',').toStdString();
}

// Keys whose text takes arguments. A new one belongs here and needs a check call in the table
// test; left out, its % fails the plain-text check there. A key that also had a plain accessor
// would show up twice in the accessor test.
const QStringList formattedKeys = {"receiving_comments", "received_comments", "comment_search_status_position",
                                   "prepared_live", "failed_to_prepare_live", "keychain_token_not_read",
                                   "keychain_token_not_kept", "keychain_sign_out_not_kept",
                                   "handle_names_kept_aside", "handle_names_unreadable", "handle_names_not_saved",
                                   "settings_file_kept_aside", "settings_file_left_unread", "settings_file_unwritable",
                                   "instance_not_guarded"};

TEST(LocalizedStringsTest, EveryLanguageHasEveryKeyWithMatchingConversions)
{
    const LocalizedStrings english = LocalizedStrings::load(QStringLiteral("en"));
    QStringList keys = english.keys();
    keys.sort();
    // Comparing the languages with each other can't notice a key lost from all of them at once;
    // the fixed number does, and has to change with the table.
    ASSERT_EQ(keys.size(), 121);
    for (const QString &language : LocalizedStrings::availableLanguages()) {
        const LocalizedStrings strings = LocalizedStrings::load(language);
        QStringList own = strings.keys();
        own.sort();
        EXPECT_EQ(own, keys) << language.toStdString();
        for (const QString &key : keys) {
            const QString text = strings.text(key);
            EXPECT_FALSE(text.isEmpty()) << key.toStdString();
            if (!formattedKeys.contains(key)) {
                EXPECT_FALSE(text.contains('%')) << language.toStdString() << " " << key.toStdString();
            }
        }
        // Each formatted text uses every argument once and leaves no conversion.
        const auto check = [&](const char *key, const QList<Argument> &arguments, const QStringList &shown) {
            const QString text = TextFormatter::format(strings.text(QString::fromUtf8(key)), arguments);
            // The formatter leaves a conversion it has no argument for as it stands, so a
            // remaining % shows that the text asks for more than the call gives.
            EXPECT_FALSE(text.contains('%')) << key << ": " << text.toStdString();
            // Exactly one hit catches an argument that a translation drops or repeats. The order
            // is not checked, since a language may place the second argument first.
            for (const QString &value : shown)
                EXPECT_EQ(text.count(value), 1) << key << ": " << text.toStdString();
        };
        // The sample values of a call share no digits, because count works on substrings: with 12
        // and 123, the text "12 / 123" would hold "12" twice.
        check("receiving_comments", {int64_t(81234), int64_t(97)}, {"81234", "97"});
        check("received_comments", {int64_t(4321)}, {"4321"});
        check("comment_search_status_position", {int64_t(12), int64_t(345)}, {"12", "345"});
        check("prepared_live", {QStringLiteral("ニックネーム")}, {"ニックネーム"});
        for (const char *key : {"failed_to_prepare_live", "keychain_token_not_read", "keychain_token_not_kept",
                                "keychain_sign_out_not_kept"})
            check(key, {QStringLiteral("REASON")}, {"REASON"});
        check("handle_names_kept_aside", {QStringLiteral("/KEPT")}, {"/KEPT"});
        check("handle_names_unreadable", {QStringLiteral("/PATH"), QStringLiteral("REASON")}, {"/PATH", "REASON"});
        check("handle_names_not_saved", {QStringLiteral("/PATH"), QStringLiteral("REASON")}, {"/PATH", "REASON"});
        for (const char *key : {"settings_file_kept_aside", "settings_file_left_unread", "settings_file_unwritable",
                                "instance_not_guarded"})
            check(key, {QStringLiteral("/PATH")}, {"/PATH"});
    }
}

TEST(L10nTest, EveryAccessorShowsTheTextOfItsOwnKey)
{
    const LocalizedStrings strings =
        LocalizedStrings::load(LocalizedStrings::preferredLanguage(QLocale::system().uiLanguages()));
    struct Accessor {
        const char *key;
        QString (*text)();
    };
// Turns each accessor and key pair of the plain list into a table row, so a new entry in that list
// is tested without a change here.
#define MIVOLTA_L10N_ACCESSOR_ROW(accessor, key) {key, &L10n::accessor},
    const Accessor accessors[] = {MIVOLTA_L10N_PLAIN_KEYS(MIVOLTA_L10N_ACCESSOR_ROW)};
#undef MIVOLTA_L10N_ACCESSOR_ROW

    // Accessors with arguments do not fit the function pointer type above, so their keys are
    // entered by hand. With 121 keys and 15 formatted ones, the plain list has to supply the other
    // 106.
    QStringList covered = formattedKeys;
    for (const Accessor &accessor : accessors) {
        const QString key = QString::fromLatin1(accessor.key);
        EXPECT_TRUE(strings.contains(key)) << accessor.key;
        EXPECT_EQ(accessor.text(), strings.text(key)) << accessor.key;
        covered.append(key);
    }
    // Sorting makes the comparison independent of order but keeps duplicates, so a key with two
    // accessors fails as surely as one with none.
    covered.sort();
    QStringList keys = strings.keys();
    keys.sort();
    EXPECT_EQ(covered, keys) << "every key of the table has exactly one accessor";
}

TEST(L10nTest, FormattedTextsTakeTheirArgumentsAndMissingKeysShowThemselves)
{
    const LocalizedStrings strings =
        LocalizedStrings::load(LocalizedStrings::preferredLanguage(QLocale::system().uiLanguages()));
    EXPECT_EQ(L10n::commentSearchStatusPosition(0, 5),
              TextFormatter::format(strings.text(QStringLiteral("comment_search_status_position")),
                                    {int64_t(0), int64_t(5)}));
    EXPECT_TRUE(L10n::receivingComments(120, 3).contains(QStringLiteral("120")));
    EXPECT_TRUE(L10n::receivedComments(77).contains(QStringLiteral("77")));
    EXPECT_TRUE(L10n::preparedLive(QStringLiteral("nick")).contains(QStringLiteral("nick")));
    // The reason is itself a looked-up text, so this covers one table text placed inside another.
    EXPECT_TRUE(L10n::failedToPrepareLive(L10n::errorInternal()).contains(L10n::errorInternal()));
    for (QString (*keychainText)(const QString &) : {&L10n::keychainTokenNotRead, &L10n::keychainTokenNotKept,
                                                       &L10n::keychainSignOutNotKept})
        EXPECT_TRUE(keychainText(L10n::keychainNoAnswer()).contains(L10n::keychainNoAnswer()));
    EXPECT_EQ(L10n::interfaceText(QStringLiteral("connected_to_live")), L10n::connectedToLive());
    EXPECT_EQ(L10n::interfaceText(QStringLiteral("no_such_key")), QStringLiteral("no_such_key"));
}

} // namespace
