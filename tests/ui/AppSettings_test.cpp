// The settings fan-out: a change in the store reaches the application and
// every open window; a value of the wrong type reaches nothing.

#include "ScriptedApplication.h"

#include "Extensions/Views/WindowLevel.h"
#include "Controllers/MainWindowController/CommentTableModel.h"
#include "Managers/MessageContainer/MessageContainer.h"
#include "Managers/SpeechManager/SpeechManager.h"

#include <gtest/gtest.h>

namespace {

// What one setting shows in a window, and in the application.
struct Observed {
    // Exactly one of the two getters is set in each row of the table below, and the helpers use
    // the empty one to tell where a setting is to be read.
    std::function<QVariant(MainViewController &)> window;
    std::function<QVariant(ScriptedApplication &)> application;
};

QVariant windowLevel(MainViewController &view)
{
    // The result is a bool inside a QVariant, so it compares directly with the true and false in
    // the AlwaysOnTop rows.
    return WindowLevel::isFloating(&view);
}

const QHash<QString, Observed> &observed()
{
    // Built on the first call and kept, so the returned reference stays valid. Getters return
    // values in the form the store uses: the browser is cast to int to compare with 1002, for
    // instance.
    static const QHash<QString, Observed> table{
        {"BrowserInUse", {{}, [](ScriptedApplication &app) { return int(app.browserUrlObserver->browser()); }}},
        {"CommentSpeechVolume", {[](MainViewController &v) { return v.speechManager()->voiceVolume().value; }, {}}},
        {"CommentSpeechEnableName", {[](MainViewController &v) { return v.speechNameEnabled(); }, {}}},
        {"CommentSpeechEnableGift", {[](MainViewController &v) { return v.speechGiftEnabled(); }, {}}},
        {"CommentSpeechEnableAd", {[](MainViewController &v) { return v.speechAdEnabled(); }, {}}},
        {"CommentSpeechVoicevoxSpeaker", {[](MainViewController &v) { return v.speechManager()->voiceSpeaker(); }, {}}},
        {"EnableMuteUserIds", {[](MainViewController &v) { return v.messageContainer()->enableMuteUserIds(); }, {}}},
        {"MuteUserIds", {[](MainViewController &v) { return v.messageContainer()->muteUserIds(); }, {}}},
        {"EnableMuteWords", {[](MainViewController &v) { return v.messageContainer()->enableMuteWords(); }, {}}},
        {"MuteWords", {[](MainViewController &v) { return v.messageContainer()->muteWords(); }, {}}},
        {"FontSize", {[](MainViewController &v) { return v.tableViewFontSize(); }, {}}},
        {"AlwaysOnTop", {&windowLevel, {}}},
        {"EnableBrowserUrlObservation", {{}, [](ScriptedApplication &app) { return app.browserUrlObserver->isPolling(); }}},
        {"EnableBrowserTabSelectionSync", {{}, [](ScriptedApplication &app) { return app.app->enableBrowerTabSelectionSync(); }}},
        {"EnableEmotionMessage", {[](MainViewController &v) { return v.messageContainer()->enableEmotionMessage(); }, {}}},
        {"EnableDebugMessage", {[](MainViewController &v) { return v.messageContainer()->enableDebugMessage(); }, {}}},
    };
    return table;
}

// One write to the store and its expected effect. Rows run in order on the same application
// without a reset, so "as before" means the state left by the rows above.
struct Change {
    const char *key;
    QVariant stored;
    // What the windows (or the application) show afterwards; invalid: as before.
    QVariant shown;
    // Debug records of the change, in order.
    QStringList records;
};

// Compares an application setting once and a window setting in each open window. A key missing
// from the table has neither getter and would check nothing, which is why the tests count the
// keys.
void expectShown(ScriptedApplication &application, const QString &key, const QVariant &expected)
{
    // value() returns a copy, and binding it to a const reference keeps that copy alive until the
    // function ends.
    const Observed &what = observed().value(key);
    if (what.application) {
        EXPECT_EQ(what.application(application), expected);
    }
    // The getter is tested in the loop condition, so an application setting skips the loop
    // altogether.
    for (std::size_t index = 0; what.window && index < application.windowCount(); ++index)
        EXPECT_EQ(what.window(*application.view(index)), expected) << "window " << index;
}

// Reads window 0 only. The result is later compared with both windows, so it also requires them to
// agree. A window setting needs at least one open window here.
QVariant shownNow(ScriptedApplication &application, const QString &key)
{
    const Observed &what = observed().value(key);
    return what.application ? what.application(application) : what.window(*application.view(0));
}

TEST(AppSettingsTest, EveryObservedKeyReachesTheApplicationOrEveryWindowAndAWrongTypeReachesNothing)
{
    // Two windows are opened so that a change delivered to just one of them fails.
    ScriptedApplication application;
    application.launch();
    application.app->openNewWindow();
    ScriptedMainWindows::settle();
    ASSERT_EQ(application.windowCount(), 2u);
    ASSERT_EQ(observed().size(), 16);

    // The lists hold maps, as the store keeps them. The third has the right outer shape but a
    // number where text belongs, so it tests that the entries are examined and not just the list.
    const QVariantList users{QVariantMap{{"UserId", QStringLiteral("12345")}}};
    const QVariantList words{QVariantMap{{"Word", QStringLiteral("草")}}, QVariantMap{{"Word", QStringLiteral("w")}}};
    const QVariantList notTexts{QVariantMap{{"Word", 5}}};
    const QString perWindow;
    // Order matters. Browser 1003 is logged but not adopted, so 1002 must still show before 1001
    // replaces it. Volume 150 is held to 100 and -5 to 0; then 55.5 and "loud" are refused and
    // leave 0. Font size 13.1 leaves the 20.0 of the row above, and AlwaysOnTop 2 leaves true,
    // which the next row turns off. Where a window writes the record itself, it is listed twice,
    // for the two windows.
    const Change changes[] = {
        {"BrowserInUse", 1002, 1002, {"browserInUse -> 1002", "set browser: safari"}},
        {"BrowserInUse", 1003, {}, {"browserInUse -> 1003"}},
        {"BrowserInUse", 1001, 1001, {"browserInUse -> 1001", "set browser: chrome"}},
        {"BrowserInUse", QStringLiteral("safari"), {}, {}},
        {"CommentSpeechVolume", 40, 40, {"set volume: 40", "set volume: 40"}},
        {"CommentSpeechVolume", 150, 100, {"set volume: 100", "set volume: 100"}},
        {"CommentSpeechVolume", -5, 0, {"set volume: 0", "set volume: 0"}},
        {"CommentSpeechVolume", 55.5, {}, {}},
        {"CommentSpeechVolume", QStringLiteral("loud"), {}, {}},
        {"CommentSpeechEnableName", true, true, {}},
        {"CommentSpeechEnableGift", true, true, {}},
        {"CommentSpeechEnableAd", true, true, {}},
        {"CommentSpeechEnableAd", 2, {}, {}},
        {"CommentSpeechVoicevoxSpeaker", 3, 3, {"set speaker: 3", "set speaker: 3"}},
        {"EnableMuteUserIds", false, false,
         {"Changed enable mute user ids: false", "Changed enable mute user ids: false"}},
        {"EnableMuteUserIds", QStringLiteral("yes"), {}, {}},
        {"MuteUserIds", users, users, {}},
        {"MuteUserIds", notTexts, {}, {}},
        {"EnableMuteWords", false, false, {"Changed enable mute words: false", "Changed enable mute words: false"}},
        {"MuteWords", words, words, {}},
        {"MuteWords", QStringLiteral("草"), {}, {}},
        {"FontSize", 20.0, 20.0, {}},
        {"FontSize", 13.1, {}, {}},
        {"AlwaysOnTop", true, true, {"changed always on top: true"}},
        {"AlwaysOnTop", 2, {}, {}},
        {"AlwaysOnTop", false, false, {"changed always on top: false"}},
        {"EnableBrowserUrlObservation", true, true, {"changed browser url observation: true", "Scheduled timer."}},
        {"EnableBrowserUrlObservation", false, false, {"changed browser url observation: false", "Invalidated timer."}},
        {"EnableBrowserTabSelectionSync", true, true, {"enableBrowerTabSelectionSync = true"}},
        {"EnableEmotionMessage", false, false,
         {"Changed enable emotion message: false", "Changed enable emotion message: false"}},
        {"EnableDebugMessage", true, true, {"Changed enable debug message: true", "Changed enable debug message: true"}},
    };
    // A set, so a key with several rows, such as the browser with four, counts once.
    QSet<QString> covered;
    for (const Change &change : changes) {
        const QString key = QString::fromLatin1(change.key);
        SCOPED_TRACE(key.toStdString() + " = " + change.stored.toString().toStdString());
        covered.insert(key);
        // Both readings must be taken before the write: the first is the expected value for rows
        // that change nothing, the second marks where this row's records start.
        const QVariant before = shownNow(application, key);
        const std::size_t recordsBefore = application.log.records().size();

        // Nothing is settled between the write and the check, so the change has to arrive within
        // setValue() itself.
        UserDefaults::standard().setValue(key, change.stored);
        expectShown(application, key, change.shown.isValid() ? change.shown : before);

        QStringList records;
        const std::vector<Logger::Record> all = application.log.records();
        for (std::size_t index = recordsBefore; index < all.size(); ++index) {
            if (all[index].level == Logger::Level::debug)
                records << all[index].message;
        }
        for (const QString &expected : change.records)
            EXPECT_TRUE(records.contains(expected)) << expected.toStdString() << " in " << records.join(" | ").toStdString();
        // Only a row that expects neither a record nor a new value demands silence. A row that
        // shows a new value may log more than it lists, and browser 1003 is expected to log
        // without changing anything.
        if (change.records.isEmpty() && !change.shown.isValid()) {
            EXPECT_TRUE(records.isEmpty()) << records.join(" | ").toStdString();
        }
        // Lets deferred work finish before the next row takes its starting count; otherwise its
        // records would be charged to the wrong setting.
        ScriptedMainWindows::settle();
    }
    // Together with the size check at the top, this shows that no key in the table went without a
    // row.
    EXPECT_EQ(covered.size(), 16);
}

TEST(AppSettingsTest, AMuteListChangeReachesBothWindowsAtOnceAndEachRebuildsOnTheNextTurn)
{
    ScriptedApplication application;
    application.launch();
    application.app->openNewWindow();
    ScriptedMainWindows::settle();
    // Row counts are measured per window, not assumed, since a table may hold rows other than the
    // chat.
    std::vector<int> rows;
    for (std::size_t index = 0; index < 2; ++index) {
        MainViewController *view = application.view(index);
        // The index completes the id, so the windows get lv100000000 and lv100000001 and do not
        // share a live.
        application.windows.connect(view, ScriptedMainWindows::makeLive(QStringLiteral("lv10000000%1").arg(index)));
        // The text equals the word muted further down, so this chat is the row that has to
        // disappear.
        Chat chat;
        chat.no = 1;
        chat.comment = QStringLiteral("草");
        chat.userId = QStringLiteral("12345");
        chat.date = QDateTime::currentDateTimeUtc();
        // The chat is handed straight to the window with that window's own session, and settled so
        // that its row is in the table before counting.
        view->nicoManagerDidReceiveChat(application.session(index), chat);
        ScriptedMainWindows::settle();
        rows.push_back(view->tableModel()->rowCount());
    }

    const QVariantList words{QVariantMap{{"Word", QStringLiteral("草")}}};
    // One write has to reach both windows. Their containers hold the new words at once while the
    // tables keep their old counts, so settling before this loop would hide the difference.
    UserDefaults::standard().setValue(SettingsKeys::muteWords, words);
    for (std::size_t index = 0; index < 2; ++index) {
        EXPECT_EQ(application.view(index)->messageContainer()->muteWords(), words);
        EXPECT_EQ(application.view(index)->tableModel()->rowCount(), rows[index]) << "the rows are rebuilt on the next turn";
    }
    // Running the pending turn lets the tables rebuild, and each loses exactly the one matching
    // chat.
    ScriptedMainWindows::settle();
    for (std::size_t index = 0; index < 2; ++index)
        EXPECT_EQ(application.view(index)->tableModel()->rowCount(), rows[index] - 1);
}

TEST(AppSettingsTest, WithNoWindowOpenAWindowChangeDoesNothingAndTheNextWindowReadsTheNewValue)
{
    ScriptedApplication application;
    application.launch();
    // The close is settled before counting, and the assertion makes sure that the writes below
    // really meet no window.
    application.controller(0)->close();
    ScriptedMainWindows::settle();
    ASSERT_EQ(application.windowCount(), 0u);

    // Both values differ from the registered 13.0 and false, so a new window that fell back on the
    // defaults would fail.
    UserDefaults::standard().setValue(SettingsKeys::fontSize, 18.0);
    UserDefaults::standard().setValue(SettingsKeys::alwaysOnTop, true);
    application.app->openNewWindow();
    // The list was empty, so the new window is number 0. It is read without settling: the stored
    // values must already be applied when openNewWindow() returns.
    EXPECT_DOUBLE_EQ(application.view(0)->tableViewFontSize(), 18.0);
    EXPECT_TRUE(WindowLevel::isFloating(application.window(0)));
}

} // namespace
