/*
 * Tests the logger, the creation of the application directory, the settings store and the service
 * addresses read from it. Log tests route the records of the global appLog() into a vector, so
 * they change state that later tests share. Settings tests mostly write through one UserDefaults
 * on a temporary file, sync it, and read back through a second instance that knows just the file
 * and the registered defaults. The service host test works on UserDefaults::standard() and has to
 * clean up its keys.
 */
#include "Infrastructures/Logger.h"
#include "Infrastructures/LoggerHelper.h"
#include "Infrastructures/ServiceHosts.h"
#include "Infrastructures/SettingsKeys.h"
#include "Infrastructures/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Collects log records at debug level for as long as it lives. The sink holds a pointer to this
// object, so the destructor takes the sink away before records is destroyed; the threshold is left
// as it was last set.
struct CapturedLog {
    CapturedLog()
    {
        Logger::Setup setup;
        setup.threshold = Logger::Level::debug;
        appLog().setup(setup);
        appLog().setSink([this](const Logger::Record &r) { records.push_back(r); });
    }
    ~CapturedLog() { appLog().setSink({}); }
    std::vector<Logger::Record> records;
};

TEST(LoggerTest, ThresholdDropsRecordsBeforeTheMessageIsBuilt)
{
    CapturedLog log;
    int evaluations = 0;
    auto message = [&] {
        ++evaluations;
        return QStringLiteral("built");
    };
    // The line check below counts back three lines from its own __LINE__ to this call, so no line
    // may be added or removed between the two.
    LOG_DEBUG(message());
    ASSERT_EQ(log.records.size(), 1u);
    EXPECT_EQ(log.records[0].message, QStringLiteral("built"));
    EXPECT_EQ(log.records[0].line, __LINE__ - 3);
    EXPECT_TRUE(QString::fromUtf8(log.records[0].file).endsWith(QStringLiteral("Foundation_test.cpp")));
    EXPECT_TRUE(QString::fromUtf8(log.records[0].function).contains(QStringLiteral("TestBody")));

    // With the threshold off even an error is dropped, and the macro must not evaluate its
    // argument: evaluations stays at 1 from the debug call above.
    Logger::Setup silent;
    silent.threshold = Logger::Level::off;
    appLog().setup(silent);
    LOG_ERROR(message());
    EXPECT_EQ(evaluations, 1);
    EXPECT_EQ(log.records.size(), 1u);
}

TEST(LoggerHelperTest, CreatesTheDirectoryWithParentsOnce)
{
    CapturedLog log;
    const QString path = LoggerHelper::applicationDirectoryPath();
    EXPECT_TRUE(path.endsWith(QStringLiteral("/jp.mivolta.Mivolta")));
    QDir(path).removeRecursively();
    // Deletes the whole tree at the generic data location, so that the next call also has to
    // create missing parents. Run this only where that location is a throwaway one.
    QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).removeRecursively();

    LoggerHelper::createApplicationDirectoryIfNotExists();
    EXPECT_TRUE(QFileInfo(path).isDir());
    ASSERT_EQ(log.records.size(), 1u);
    EXPECT_EQ(log.records[0].message, QStringLiteral("created application directory"));

    // The directory now exists, so the second call must log nothing and the count stays at one.
    LoggerHelper::createApplicationDirectoryIfNotExists();
    EXPECT_EQ(log.records.size(), 1u);
}

TEST(UserDefaultsTest, TypedReadsFollowTheRegisteredDefaults)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("defaults.ini"));
    {
        UserDefaults defaults(file);
        defaults.registerDefaults({{"FontSize", 13.0}, {"AlwaysOnTop", false}, {"BrowserInUse", 1001}});
        EXPECT_DOUBLE_EQ(defaults.doubleValue(QStringLiteral("FontSize")), 13.0);
        defaults.setValue(QStringLiteral("AlwaysOnTop"), true);
        defaults.setValue(QStringLiteral("FontSize"), 15.5);
        defaults.setValue(QStringLiteral("MuteWords"),
                          QVariantList{QVariantMap{{"Word", QStringLiteral("草")}}});
        defaults.sync();
    }
    // Nothing is carried over in memory: the new instance gets the stored values from the file and
    // needs its defaults registered again. The metaType checks show that values read from the file
    // have the type of their default, Bool and Double, and not text.
    UserDefaults reopened(file);
    reopened.registerDefaults({{"FontSize", 13.0}, {"AlwaysOnTop", false}, {"BrowserInUse", 1001}});
    const QVariant onTop = reopened.value(QStringLiteral("AlwaysOnTop"));
    EXPECT_EQ(onTop.metaType().id(), QMetaType::Bool);
    EXPECT_TRUE(onTop.toBool());
    EXPECT_EQ(reopened.value(QStringLiteral("FontSize")).metaType().id(), QMetaType::Double);
    EXPECT_DOUBLE_EQ(reopened.doubleValue(QStringLiteral("FontSize")), 15.5);
    // This key was not written in the first block, so 1001 comes from the registered defaults.
    EXPECT_EQ(reopened.intValue(QStringLiteral("BrowserInUse")), 1001);
    const QVariantList words = reopened.listValue(QStringLiteral("MuteWords"));
    ASSERT_EQ(words.size(), 1);
    EXPECT_EQ(words[0].toMap().value(QStringLiteral("Word")).toString(), QStringLiteral("草"));
}

TEST(UserDefaultsTest, TypedKeysReadTheirRegisteredDefaultsAndStoredValuesBack)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("defaults.ini"));
    const QVariantList muted{QVariantMap{{SettingsKeys::muteUserIdEntryKey, QStringLiteral("12345")}}};
    {
        UserDefaults defaults(file);
        defaults.registerDefaults(SettingsKeys::registeredDefaults());
        // Adding or removing a registered default means changing this count as well.
        EXPECT_EQ(SettingsKeys::registeredDefaults().size(), 16);
        EXPECT_EQ(defaults.value(SettingsKeys::commentSpeechVolume), 100);
        EXPECT_TRUE(defaults.value(SettingsKeys::commentAnonymously));
        EXPECT_FALSE(defaults.value(SettingsKeys::enableDebugMessage));
        defaults.setValue(SettingsKeys::fontSize, 20.5);
        defaults.setValue(SettingsKeys::commentAnonymously, false);
        defaults.setValue(SettingsKeys::muteUserIds, muted);
        defaults.sync();
    }
    UserDefaults reopened(file);
    reopened.registerDefaults(SettingsKeys::registeredDefaults());
    EXPECT_DOUBLE_EQ(reopened.value(SettingsKeys::fontSize), 20.5);
    EXPECT_FALSE(reopened.value(SettingsKeys::commentAnonymously));
    EXPECT_EQ(reopened.value(SettingsKeys::muteUserIds), muted);
    // Not set in the first block either, so this reads as an empty value.
    EXPECT_TRUE(reopened.value(SettingsKeys::lastLaunchedApplicationVersion).isEmpty());
}

TEST(UserDefaultsTest, ObserveDeliversInitialAndChangedValues)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("d.ini")));
    defaults.registerDefaults({{"EnableMuteWords", true}});
    QObject context;
    QList<QVariant> seen;
    // Registering calls the handler with the current value, which here is the default true. The
    // later change to false makes the second entry, and writing the key "Other" adds none, hence a
    // size of two.
    defaults.observe(QStringLiteral("EnableMuteWords"), &context, [&](const QVariant &v) { seen << v; });
    defaults.setValue(QStringLiteral("EnableMuteWords"), false);
    defaults.setValue(QStringLiteral("Other"), 1);
    ASSERT_EQ(seen.size(), 2);
    EXPECT_TRUE(seen[0].toBool());
    EXPECT_FALSE(seen[1].toBool());
}

TEST(ServiceHostsTest, HostsAreSettingsWithBuiltInValues)
{
    // The standard defaults are shared by the whole process, so a value left by another test is
    // removed first.
    UserDefaults::standard().removeValue(QString::fromLatin1(ServiceHosts::serviceApiKey));
    EXPECT_EQ(ServiceHosts::origin(ServiceHosts::speechEngineKey), QUrl(QStringLiteral("http://127.0.0.1:50021")));
    UserDefaults::standard().setValue(QString::fromLatin1(ServiceHosts::serviceApiKey),
                                      QStringLiteral("http://127.0.0.1:4567/"));
    // The stored address ends in a slash and the path starts with one; the result must hold a
    // single slash between them.
    EXPECT_EQ(ServiceHosts::url(ServiceHosts::serviceApiKey, QStringLiteral("/api/v1/wsendpoint")),
              QUrl(QStringLiteral("http://127.0.0.1:4567/api/v1/wsendpoint")));
    UserDefaults::standard().removeValue(QString::fromLatin1(ServiceHosts::serviceApiKey));

    // A setting emptied by hand keeps the built-in address.
    UserDefaults::standard().setValue(QString::fromLatin1(ServiceHosts::speechEngineKey), QString());
    EXPECT_EQ(ServiceHosts::origin(ServiceHosts::speechEngineKey), QUrl(QStringLiteral("http://127.0.0.1:50021")));
    // Leaves the shared defaults without this key, so that later tests get the built-in address
    // again.
    UserDefaults::standard().removeValue(QString::fromLatin1(ServiceHosts::speechEngineKey));
}

} // namespace
