/*
 * Checks how a launch compares the stored build number with the current one, what it logs and what
 * it leaves in the settings. Each table row runs migrate() on a settings file of its own, compares
 * the captured log, then reopens the file to see what was saved. A second test checks the build
 * number that the program itself reports.
 */
#include "Infrastructures/ApplicationVersion.h"
#include "Infrastructures/SettingsKeys.h"
#include "Infrastructures/UserDefaults.h"
#include "LogCapture.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct VersionCase {
    const char *name;
    // None leaves the key absent, which counts as a first launch; an empty text is a stored value
    // and fails as no number.
    std::optional<QString> stored;
    std::optional<QString> bundle;
    QStringList info;
    QStringList errors;
    // The text stored under the key afterwards; none: absent.
    std::optional<QString> storedAfter;
};

TEST(ApplicationVersionTest, LogsTheLaunchAndStoresTheBuildNumberUnlessAVersionIsNoNumber)
{
    const auto current = [](const char *last, const char *now) {
        return QStringLiteral("last launched app version:[%1] current app version:[%2]")
            .arg(QString::fromLatin1(last), QString::fromLatin1(now));
    };
    // Takes numbers, not texts: a current "+4" appears here as 4, while the line from current()
    // keeps the sign.
    const auto up = [](int from, int to) {
        return QStringLiteral("detected app version up from:[%1] to:[%2]").arg(from).arg(to);
    };
    const QString firstLaunch = QStringLiteral("detected app first launch, no need to migrate application version");
    const QString notANumber = QStringLiteral("fatal: cannot convert version string into int..");
    const QString noBundleVersion = QStringLiteral("fatal: cannot retieve application version..");
    // An older build is stored too, only without the version-up message: 15 then 12 leaves "12".
    // When either version is unusable, the stored text stays as it was. 9223372036854775808 is one
    // more than a signed 64-bit integer can hold.
    const VersionCase cases[] = {
        {"first launch", std::nullopt, QStringLiteral("15"), {current("", "15"), firstLaunch}, {}, "15"},
        {"newer build", QStringLiteral("12"), QStringLiteral("15"), {current("12", "15"), up(12, 15)}, {}, "15"},
        {"older build", QStringLiteral("15"), QStringLiteral("12"), {current("15", "12")}, {}, "12"},
        {"same build", QStringLiteral("15"), QStringLiteral("15"), {current("15", "15")}, {}, "15"},
        {"signed numbers", QStringLiteral("-3"), QStringLiteral("+4"), {current("-3", "+4"), up(-3, 4)}, {}, "+4"},
        {"letters stored", QStringLiteral("abc"), QStringLiteral("15"), {current("abc", "15")}, {notANumber}, "abc"},
        {"empty text stored", QString(), QStringLiteral("15"), {current("", "15")}, {notANumber}, ""},
        {"space around digits", QStringLiteral(" 12"), QStringLiteral("15"), {current(" 12", "15")}, {notANumber}, " 12"},
        {"beyond 64 bits", QStringLiteral("9223372036854775808"), QStringLiteral("15"),
         {current("9223372036854775808", "15")}, {notANumber}, "9223372036854775808"},
        {"no build number", QStringLiteral("12"), std::nullopt, {}, {noBundleVersion}, "12"},
    };
    for (const VersionCase &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A new directory for each row, so no stored value carries over to the next.
        QTemporaryDir directory;
        const QString file = directory.filePath(QStringLiteral("defaults.ini"));
        {
            // Lives only in this inner block, so it is destroyed before the file is opened again.
            UserDefaults defaults(file);
            if (testCase.stored)
                defaults.setValue(SettingsKeys::lastLaunchedApplicationVersion, *testCase.stored);
            // Starts after the stored value is set, so the lists hold just what migrate() logs.
            LogCapture log;
            ApplicationVersion::migrate(defaults, testCase.bundle);
            EXPECT_EQ(log.messages(Logger::Level::info), testCase.info);
            EXPECT_EQ(log.messages(Logger::Level::error), testCase.errors);
        }
        // Read back from the file: the store was written through.
        UserDefaults reopened(file);
        const QVariant after = reopened.storedValue(SettingsKeys::lastLaunchedApplicationVersion.string());
        // Validity tells an absent key from an empty text, which toString() would both give as "".
        // A mismatch ends the whole test, leaving the later rows unrun.
        ASSERT_EQ(after.isValid(), testCase.storedAfter.has_value());
        if (testCase.storedAfter) {
            EXPECT_EQ(after.toString(), *testCase.storedAfter);
        }
    }
}

TEST(ApplicationVersionTest, TheBuildNumberIsADecimalNumber)
{
    // The rows above pass build numbers in by hand; this one takes what bundleVersion() returns.
    EXPECT_TRUE(ApplicationVersion::parse(ApplicationVersion::bundleVersion()).has_value());
}

} // namespace
