// Launching the application: the order of its steps as the settings, the
// windows, the log and the outside services see it.

#include "ScriptedApplication.h"

#include "Managers/SpeechManager/SpeechManager.h"

#include <gtest/gtest.h>

namespace {

// First in this program: nothing has registered a default yet, as on a
// real launch.
TEST(AppLaunchTest, OnAFreshSettingsFileTheFirstWindowStartsFromTheSixteenRegisteredDefaults)
{
    // One table serves the clearing loop and the checking loop, so a key added here is both
    // cleaned up before the launch and checked after it.
    const QVariantMap expected{
        {"BrowserInUse", 1001},
        {"FontSize", 13.0},
        {"CommentSpeechVolume", 100},
        {"CommentSpeechEnableName", false},
        {"CommentSpeechEnableGift", false},
        {"CommentSpeechEnableAd", false},
        {"CommentSpeechVoicevoxSpeaker", 0},
        {"EnableMuteUserIds", true},
        {"EnableMuteWords", true},
        {"AlwaysOnTop", false},
        {"CommentAnonymously", true},
        {"EnableBrowserUrlObservation", false},
        {"EnableBrowserTabSelectionSync", false},
        {"EnableLiveNotification", false},
        {"EnableEmotionMessage", true},
        {"EnableDebugMessage", false},
    };
    UserDefaults &defaults = UserDefaults::standard();
    // A value left in the store would shadow the registered default, so it is removed first. The
    // assertion guards the other precondition: if an earlier launch in this process had registered
    // a default, the later checks could pass without this launch doing anything.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        defaults.removeValue(it.key());
        ASSERT_FALSE(defaults.registeredDefault(it.key()).isValid()) << it.key().toStdString();
    }
    // The mute lists have no row in the table above, so the loop does not clear them. A stored
    // user list left here would break the two checks for an absent value and an empty list below.
    defaults.removeValue(SettingsKeys::muteUserIds.string());
    defaults.removeValue(SettingsKeys::muteWords.string());

    ScriptedApplication application({}, ScriptedApplication::Defaults::left);
    application.launch();
    // The first check shows that the default was registered, the second that a plain read falls
    // back on it with nothing stored in between.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        EXPECT_EQ(defaults.registeredDefault(it.key()), it.value());
        EXPECT_EQ(defaults.value(it.key()), it.value());
    }
    // The user list gets no default and reads as invalid, which the window has to turn into an
    // empty list, as checked below.
    EXPECT_FALSE(defaults.value(SettingsKeys::muteUserIds.string()).isValid());

    ASSERT_EQ(application.windowCount(), 1u);
    MainViewController *view = application.view(0);
    // Reading the store proves nothing about the window, so its own state is compared too, for
    // example volume 100 and font size 13.0 from the table.
    EXPECT_EQ(view->speechManager()->voiceVolume().value, 100);
    EXPECT_EQ(view->speechManager()->voiceSpeaker(), 0);
    EXPECT_TRUE(view->messageContainer()->enableMuteUserIds());
    EXPECT_TRUE(view->messageContainer()->muteUserIds().isEmpty());
    EXPECT_DOUBLE_EQ(view->tableViewFontSize(), 13.0);
}

} // namespace

namespace {

// Finds the first record whose whole text equals the message, whatever its level, and returns -1
// if there is none. Callers must rule out -1 before comparing positions, because it sorts before
// any real one.
int indexOfRecord(const LogCapture &log, const QString &message)
{
    const std::vector<Logger::Record> records = log.records();
    for (std::size_t index = 0; index < records.size(); ++index) {
        if (records[index].message == message)
            return int(index);
    }
    return -1;
}

// Matches by prefix because only the start of the text is fixed here. The position marks when the
// first window shows up in the log.
int indexOfFirstWindowList(const LogCapture &log)
{
    const std::vector<Logger::Record> records = log.records();
    for (std::size_t index = 0; index < records.size(); ++index) {
        if (records[index].message.startsWith(QStringLiteral("[MainWindowController")))
            return int(index);
    }
    return -1;
}

TEST(AppLaunchTest, StoredSettingsAreAppliedBeforeTheFirstWindowAndTheOutsideServicesAreSetUp)
{
    // These values must be in the store before launch() reads them. They differ from the
    // registered defaults, so a launch that ignored them would be noticed.
    ScriptedApplication application([] {
        UserDefaults::standard().setValue(SettingsKeys::enableBrowserUrlObservation, true);
        UserDefaults::standard().setValue(SettingsKeys::browserInUse, 1002);
        UserDefaults::standard().setValue(SettingsKeys::enableBrowserTabSelectionSync, true);
    });
    EXPECT_FALSE(application.app->speakMenuItem()->isVisible());
    application.launch();

    EXPECT_TRUE(application.browserUrlObserver->isPolling());
    EXPECT_EQ(application.browserUrlObserver->browser(), BrowserInUseType::safari);
    EXPECT_TRUE(application.app->enableBrowerTabSelectionSync());
    // Without this stop, a missing window record would give -1 and make the order check below fail
    // for six lines with a misleading cause.
    const int firstWindow = indexOfFirstWindowList(application.log);
    ASSERT_GE(firstWindow, 0);
    // Both bounds are needed: a missing line gives -1, which would pass the "before the window"
    // check alone. The order among the six lines is left open. The last one appears although the
    // setup stores nothing for it.
    for (const char *line : {"browserInUse -> 1002", "set browser: safari", "changed browser url observation: true",
                             "Scheduled timer.", "enableBrowerTabSelectionSync = true",
                             "changed always on top: false"}) {
        SCOPED_TRACE(line);
        const int index = indexOfRecord(application.log, QString::fromLatin1(line));
        EXPECT_GE(index, 0);
        EXPECT_LT(index, firstWindow);
    }

    EXPECT_TRUE(application.app->speakMenuItem()->isVisible());
    EXPECT_EQ(application.presenter.configureCount, 1);
    EXPECT_TRUE(application.presenter.notificationClicked());
    EXPECT_EQ(UserDefaults::standard().value(SettingsKeys::lastLaunchedApplicationVersion), QStringLiteral("15"));
    // This record may come after launch() has returned, so it is waited for instead of being read
    // at once.
    EXPECT_TRUE(waitUntil([&] {
        return application.log.contains(Logger::Level::debug, QStringLiteral("Disk cache for images has been cleared."));
    }));
    EXPECT_EQ(application.windowCount(), 1u);
}

TEST(AppLaunchTest, TheTokenRecordsSayWhatIsHeldAndNeverTheTokenItself)
{
    struct Case {
        const char *name;
        std::optional<AuthManagerToken> token;
        QStringList records;
    };
    // The access text is a marker that the last loop searches for. With no token the expiry is
    // still logged, as 0 instead of 3600.
    const Case cases[] = {
        {"signed in", FakeAuthManager::makeToken(QStringLiteral("secret-access-value")),
         {QStringLiteral("has access token: true"), QStringLiteral("token expires in: 3600"),
          QStringLiteral("has refresh token: true")}},
        {"signed out", std::nullopt,
         {QStringLiteral("has access token: false"), QStringLiteral("token expires in: 0"),
          QStringLiteral("has refresh token: false")}},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A new application for each case keeps the two logs apart, and the token has to be in
        // place before launch() writes the records.
        ScriptedApplication application;
        application.account.token = testCase.token;
        application.launch();
        const QStringList debug = application.log.messages(Logger::Level::debug);
        for (const QString &record : testCase.records)
            EXPECT_TRUE(debug.contains(record)) << record.toStdString();
        // The search covers all levels, not just debug, so the marker cannot slip through in a
        // warning or an error.
        for (const Logger::Record &record : application.log.records())
            EXPECT_FALSE(record.message.contains(QStringLiteral("secret-access-value"))) << record.message.toStdString();
    }
}

} // namespace
