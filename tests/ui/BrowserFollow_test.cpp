// Following the browser's tab as a user meets it: the program in the
// browser's current tab is brought forward, left alone, or connected in an
// idle window, the window that names it, or a new tab; what the browser
// answers badly changes nothing.

#include "ScriptedApplication.h"

#include "Controllers/BrowserHelper/BrowserHelper.h"
#include "Controllers/MainMenu/MainMenu.h"
#include "Controllers/PreferenceWindowController/PreferenceWindow.h"
#include "Controllers/PreferenceWindowController/PreferenceWindowController.h"
#include "FakeBrowserDevTools.h"
#include "Infrastructures/ServiceHosts.h"
#include "KeyboardTyping.h"

#include <QAction>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

// Program ids here are "lv" and nine digits. The endpoint test below feeds an id of eight digits
// and expects it not to count as one.
const QString program1 = QStringLiteral("lv100000001");
const QString program2 = QStringLiteral("lv100000002");
// This address carries a query after the id, while the expected log lines hold the bare
// "lv100000001", so the id has to be cut out of the address and not taken as everything after the
// last slash.
const QString watchPage1 = QStringLiteral("https://live.example.jp/watch/lv100000001?ref=top");
const QString watchPage2 = QStringLiteral("http://live.example.jp/watch/lv100000002");

// The lines the browser following writes, and only those.
const QStringList &followLinePrefixes()
{
    static const QStringList prefixes{
        QStringLiteral("Already connected. ("),
        QStringLiteral("Live is recently opened, so skip. ("),
        QStringLiteral("Browser tab selection sync is NOT enabled. ("),
        QStringLiteral("MainWindow is NOT on active space. Skip. ("),
        QStringLiteral("Window except for MainWindow is presenting. Skip. ("),
        QStringLiteral("MainWindow has focus. Skip. ("),
        QStringLiteral("MainWindow was brought forward for this tab. Skip. ("),
        QStringLiteral("Show MainWindow. ("),
    };
    return prefixes;
}

QStringList followLines(const LogCapture &log)
{
    // Records are kept in the order they were logged, so comparing the result with a list checks
    // the sequence of decisions as well as their wording.
    QStringList lines;
    for (const QString &message : log.messages(Logger::Level::debug)) {
        if (std::any_of(followLinePrefixes().begin(), followLinePrefixes().end(),
                        [&message](const QString &prefix) { return message.startsWith(prefix); }))
            lines << message;
    }
    return lines;
}

void setFollowing(bool tabSelectionSync)
{
    // Observation is switched on in both variants and the argument decides the tab selection sync
    // alone. The tests call this from the callback given to ScriptedApplication, so the settings
    // are in place by the time launch() has started the polling.
    UserDefaults::standard().setValue(SettingsKeys::enableBrowserUrlObservation, true);
    UserDefaults::standard().setValue(SettingsKeys::enableBrowserTabSelectionSync, tabSelectionSync);
}

// The next poll of the observer finds `address` in the browser's tab.
void report(ScriptedApplication &application, const QString &address)
{
    // One default interval of the observer makes one poll due. This moves the scheduler and leaves
    // application.now as it is, so a test about the age of a program has to move that clock
    // itself.
    application.windows.scheduler->advance(BrowserUrlObserver::Options{}.intervalSeconds);
    // One question must be waiting, or there is nothing for answer() to reply to. A failed ASSERT
    // leaves this helper but not the calling test.
    ASSERT_EQ(application.browser->pendingCount(), 1);
    application.browser->answer(address);
    ScriptedMainWindows::settle();
}

// As when the user goes to the browser: another program's window takes the
// focus, and no window of the application is active any more.
void deactivateApplication()
{
    {
        // The widget lives for the inner block. Showing it takes the focus from the application,
        // and destroying it leaves no active window at all; each step needs its own settle() for
        // the events to be handled.
        QWidget otherProgram;
        otherProgram.show();
        ScriptedMainWindows::settle();
    }
    ScriptedMainWindows::settle();
    // The cases that expect "Show MainWindow." depend on this: with a main window still active,
    // the focus rule would stop the follow first.
    ASSERT_EQ(QApplication::activeWindow(), nullptr);
}

// Another application's window with the keyboard, as the browser has it
// while the user types there: a window of the window system that is none of
// this application's widgets. It keeps what reaches it.
class OtherApplicationWindow : public QWindow
{
public:
    OtherApplicationWindow()
    {
        resize(400, 300);
        show();
        requestActivate();
        ScriptedMainWindows::settle();
    }

    QString typed;

protected:
    void keyPressEvent(QKeyEvent *event) override { typed += event->text(); }
};

// Types `text` and Return wherever the window system sends the keyboard.
void typeLineAtKeyboardFocus(const QString &text)
{
    QWindow *focus = QGuiApplication::focusWindow();
    ASSERT_NE(focus, nullptr);
    for (const QChar c : text)
        QTest::keyClick(focus, c.toLatin1());
    QTest::keyClick(focus, Qt::Key_Return);
    ScriptedMainWindows::settle();
}

// Counts how often a window is raised.
class RaiseCounter : public QObject
{
public:
    explicit RaiseCounter(QWidget *window) { window->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::ZOrderChange)
            ++count;
        return false;
    }
};

// Window 0 shows program 1 as the first tab of a frame whose second tab,
// selected, shows program 2.
void showTwoProgramsAsTabs(ScriptedApplication &application)
{
    // The argument true selects the new tab, so window 1 ends up in front of window 0 within the
    // same frame.
    application.app->openNewTab(true);
    ScriptedMainWindows::settle();
    application.windows.connect(application.view(0), ScriptedMainWindows::makeLive(program1));
    application.windows.connect(application.view(1), ScriptedMainWindows::makeLive(program2));
}

// A second window showed program 1 and was closed `milliseconds` ago.
std::function<void(ScriptedApplication &)> closedProgramAgo(qint64 milliseconds)
{
    // The milliseconds are captured by value because the returned function runs long after this
    // call has ended.
    return [milliseconds](ScriptedApplication &application) {
        application.app->openNewWindow();
        ScriptedMainWindows::settle();
        application.windows.connect(application.view(1), ScriptedMainWindows::makeLive(program1));
        application.controller(1)->close();
        ScriptedMainWindows::settle();
        // The clock moves after the close, so the program's age at the next poll is exactly the
        // given number: 119'999 is one millisecond short of the two minutes, 120'000 is the limit
        // itself.
        application.now = application.now.addMSecs(milliseconds);
    };
}

// Window 0 shows program 1; the idle window 1 took program 2 up from the
// browser `milliseconds` ago, and its program never came.
std::function<void(ScriptedApplication &)> failedConnectAgo(qint64 milliseconds)
{
    return [milliseconds](ScriptedApplication &application) {
        application.windows.connect(application.view(0), ScriptedMainWindows::makeLive(program1));
        application.app->openNewWindow();
        ScriptedMainWindows::settle();
        // The attempt is made through a real poll, so the program is noted as recently opened and
        // window 1's address field keeps the address, just as in use.
        report(application, watchPage2);
        // Proves that the first attempt was made; the retry case then counts two connects in the
        // same session.
        ASSERT_EQ(application.session(1)->connects.size(), 1);
        // Window 0, which is busy with program 1, goes to the front, so the follow-up poll cannot
        // simply take the active window.
        application.activate(0);
        application.now = application.now.addMSecs(milliseconds);
    };
}

TEST(BrowserFollowTest, TheProgramInTheBrowsersTabIsBroughtForwardLeftAloneOrConnected)
{
    struct Case {
        const char *what;
        bool tabSelectionSync;
        std::function<void(ScriptedApplication &)> arrange;
        QString address;
        QStringList lines;
        std::function<void(ScriptedApplication &)> check;
    };
    const auto notBroughtForward = [](ScriptedApplication &application) {
        EXPECT_EQ(application.window(0)->frame()->currentPage(), application.window(1));
        EXPECT_EQ(application.windowCount(), 2u);
    };
    const auto connectedIn = [](std::size_t index, const QString &address, int connects = 1) {
        return [index, address, connects](ScriptedApplication &application) {
            EXPECT_EQ(application.view(index)->liveUrlTextField()->text(), address);
            EXPECT_EQ(application.session(index)->connects.size(), connects);
        };
    };
    const Case cases[] = {
        // A program already shown: the focus rules, in order.
        {"tab selection sync off", false,
         [](ScriptedApplication &application) {
             showTwoProgramsAsTabs(application);
             deactivateApplication();
         },
         watchPage1,
         {"Already connected. (lv100000001)", "Browser tab selection sync is NOT enabled. (lv100000001)"},
         notBroughtForward},
        {"every main window minimised", true,
         [](ScriptedApplication &application) {
             showTwoProgramsAsTabs(application);
             application.app->openNewWindow();
             ScriptedMainWindows::settle();
             application.window(0)->frame()->showMinimized();
             application.window(2)->frame()->showMinimized();
             deactivateApplication();
         },
         watchPage1,
         {"Already connected. (lv100000001)", "MainWindow is NOT on active space. Skip. (lv100000001)"},
         [](ScriptedApplication &application) {
             EXPECT_EQ(application.window(0)->frame()->currentPage(), application.window(1));
             EXPECT_TRUE(application.window(0)->frame()->isMinimized());
         }},
        {"the preference window open", true,
         [](ScriptedApplication &application) {
             showTwoProgramsAsTabs(application);
             application.app->mainMenu()->action(QStringLiteral("openPreferences:"))->trigger();
             deactivateApplication();
         },
         watchPage1,
         {"Already connected. (lv100000001)", "Window except for MainWindow is presenting. Skip. (lv100000001)"},
         [notBroughtForward](ScriptedApplication &application) {
             notBroughtForward(application);
             PreferenceWindowController::shared().window()->close();
         }},
        {"a main window has focus", true,
         [](ScriptedApplication &application) {
             showTwoProgramsAsTabs(application);
             application.activate(1);
         },
         watchPage1,
         {"Already connected. (lv100000001)", "MainWindow has focus. Skip. (lv100000001)"},
         notBroughtForward},
        {"the user is in the browser", true,
         [](ScriptedApplication &application) {
             showTwoProgramsAsTabs(application);
             deactivateApplication();
         },
         watchPage1,
         {"Already connected. (lv100000001)", "Show MainWindow. (lv100000001)"},
         [](ScriptedApplication &application) {
             MainWindowFrame *frame = application.window(0)->frame();
             EXPECT_EQ(frame->currentPage(), application.window(0));
             EXPECT_EQ(QApplication::activeWindow(), nullptr) << "the keyboard stays with the browser";
             EXPECT_EQ(application.windowCount(), 2u);
             EXPECT_TRUE(application.session(0)->connects.isEmpty());
         }},

        // Programs opened or closed in the last two minutes.
        {"closed 119.999 s ago", false, closedProgramAgo(119'999), watchPage1,
         {"Live is recently opened, so skip. (lv100000001)"},
         [](ScriptedApplication &application) {
             EXPECT_EQ(application.windowCount(), 1u);
             EXPECT_TRUE(application.view(0)->liveUrlTextField()->text().isEmpty());
             EXPECT_TRUE(application.session(0)->connects.isEmpty());
         }},
        {"closed 120 s ago", false, closedProgramAgo(120'000), watchPage1, {}, connectedIn(0, watchPage1)},

        // Taking a program up.
        {"an idle active window", false, {}, watchPage1, {}, connectedIn(0, watchPage1)},
        {"the window whose address field names the program", false,
         [](ScriptedApplication &application) {
             application.app->openNewWindow();
             application.app->openNewWindow();
             ScriptedMainWindows::settle();
             application.windows.connect(application.view(0), ScriptedMainWindows::makeLive(program1));
             application.view(2)->liveUrlTextField()->setText(QStringLiteral("lv100000002"));
             application.activate(0);
         },
         watchPage2, {},
         [connectedIn](ScriptedApplication &application) {
             connectedIn(2, watchPage2)(application);
             EXPECT_TRUE(application.session(1)->connects.isEmpty());
             EXPECT_EQ(application.windowCount(), 3u);
         }},
        {"a new tab, selected", false,
         [](ScriptedApplication &application) {
             application.windows.connect(application.view(0), ScriptedMainWindows::makeLive(program1));
             application.activate(0);
         },
         watchPage2, {},
         [connectedIn](ScriptedApplication &application) {
             ASSERT_EQ(application.windowCount(), 2u);
             connectedIn(1, watchPage2)(application);
             EXPECT_EQ(application.window(0)->tabbedWindows().last(), application.window(1));
             EXPECT_EQ(application.window(0)->frame()->currentPage(), application.window(1));
         }},
        {"a new tab behind a comment left in another window", false,
         [](ScriptedApplication &application) {
             application.app->openNewWindow();
             ScriptedMainWindows::settle();
             application.windows.connect(application.view(0), ScriptedMainWindows::makeLive(program1));
             application.view(1)->commentTextField()->setText(QStringLiteral("こんばんは"));
             application.activate(0);
         },
         watchPage2, {},
         [connectedIn](ScriptedApplication &application) {
             ASSERT_EQ(application.windowCount(), 3u);
             connectedIn(2, watchPage2)(application);
             EXPECT_EQ(application.window(0)->tabbedWindows().last(), application.window(2));
             EXPECT_EQ(application.window(0)->frame()->currentPage(), application.window(0));
         }},
        {"a new tab behind a comment being typed", false,
         [](ScriptedApplication &application) {
             application.windows.connect(application.view(0), ScriptedMainWindows::makeLive(program1));
             application.activate(0);
             QTest::mouseClick(application.view(0)->commentTextField(), Qt::LeftButton);
             typeAtFocus(QStringLiteral("good"));
         },
         watchPage2, {},
         [connectedIn](ScriptedApplication &application) {
             ASSERT_EQ(application.windowCount(), 2u);
             connectedIn(1, watchPage2)(application);
             MainWindowFrame *frame = application.window(0)->frame();
             EXPECT_EQ(frame->pages(), (QList<MainWindow *>{application.window(0), application.window(1)}));
             EXPECT_EQ(frame->currentPage(), application.window(0));
             EXPECT_EQ(QApplication::focusWidget(), application.view(0)->commentTextField());
             // The new tab's program is prepared while the user types on and posts.
             application.windows.connect(application.view(1), ScriptedMainWindows::makeLive(program2));
             typeAtFocus(QStringLiteral(" evening"));
             pressAtFocus(Qt::Key_Return);
             ScriptedMainWindows::settle();
             EXPECT_EQ(QApplication::focusWidget(), application.view(0)->commentTextField());
             ASSERT_EQ(application.session(0)->posts.size(), 1);
             EXPECT_EQ(application.session(0)->posts.first().text, QStringLiteral("good evening"));
             EXPECT_TRUE(application.session(1)->posts.isEmpty());
             // Choosing the new tab gives its comment field the keyboard.
             application.clickTab(1);
             EXPECT_EQ(frame->currentPage(), application.window(1));
             EXPECT_EQ(QApplication::focusWidget(), application.view(1)->commentTextField());
         }},
        {"a connect that failed, within 120 s", false, failedConnectAgo(119'999), watchPage2,
         {"Live is recently opened, so skip. (lv100000002)"},
         [connectedIn](ScriptedApplication &application) {
             EXPECT_EQ(application.windowCount(), 2u);
             connectedIn(1, watchPage2)(application);
         }},
        {"a connect that failed, retried after 120 s", false, failedConnectAgo(120'000), watchPage2, {},
         [connectedIn](ScriptedApplication &application) {
             EXPECT_EQ(application.windowCount(), 2u);
             connectedIn(1, watchPage2, 2)(application);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedApplication application([&c] { setFollowing(c.tabSelectionSync); });
        application.launch();
        ASSERT_TRUE(application.browserUrlObserver->isPolling());
        if (c.arrange)
            c.arrange(application);
        LogCapture log;
        report(application, c.address);
        EXPECT_TRUE(log.contains(Logger::Level::debug, c.address));
        EXPECT_EQ(followLines(log), c.lines);
        c.check(application);
    }
}

TEST(BrowserFollowTest, AProgramLeftInTheBrowsersTabOpensOneWindowAndIsThenOnlyBroughtForward)
{
    ScriptedApplication application([] { setFollowing(true); });
    application.launch();
    application.windows.connect(application.view(0), ScriptedMainWindows::makeLive(program1));
    const auto advance = [&application](int seconds) {
        application.now = application.now.addSecs(seconds);
        report(application, watchPage2);
    };

    LogCapture log;
    advance(2);
    ASSERT_EQ(application.windowCount(), 2u);
    MainViewController *opened = application.view(1);
    EXPECT_EQ(application.session(1)->connects.size(), 1);
    // The program is being prepared for a few polls; then the tab shows it.
    advance(2);
    advance(2);
    application.windows.prepare(opened, ScriptedMainWindows::makeLive(program2));
    // The user has gone back to the browser and stays on the program's tab.
    deactivateApplication();
    for (int poll = 0; poll < 27; ++poll)
        advance(2);

    EXPECT_EQ(application.windowCount(), 2u);
    EXPECT_EQ(application.session(1)->connects.size(), 1);
    EXPECT_TRUE(application.session(0)->connects.isEmpty());
    const QStringList lines = followLines(log);
    ASSERT_EQ(lines.size(), 2 + 2 * 27);
    EXPECT_EQ(lines.mid(0, 2), QStringList(2, QStringLiteral("Live is recently opened, so skip. (lv100000002)")));
    // The first poll brings the window forward; the tab stays the same, so
    // no later one does again.
    EXPECT_EQ(lines.mid(2, 2), (QStringList{"Already connected. (lv100000002)", "Show MainWindow. (lv100000002)"}));
    EXPECT_EQ(lines.last(), QStringLiteral("MainWindow was brought forward for this tab. Skip. (lv100000002)"));
    EXPECT_EQ(lines.count(QStringLiteral("Show MainWindow. (lv100000002)")), 1);
    EXPECT_EQ(application.window(0)->frame()->currentPage(), application.window(1));
}

TEST(BrowserFollowTest, TheBrowsersTabBringsItsWindowForwardOncePerSwitchAndTheKeyboardStaysInTheBrowser)
{
    ScriptedApplication application([] { setFollowing(true); });
    application.launch();
    showTwoProgramsAsTabs(application);
    // The user was writing a comment in the selected tab, then went over to
    // the browser.
    application.activate(1);
    QTest::mouseClick(application.view(1)->commentTextField(), Qt::LeftButton);
    ASSERT_EQ(QApplication::focusWidget(), application.view(1)->commentTextField());
    OtherApplicationWindow browser;
    ASSERT_EQ(QGuiApplication::focusWindow(), &browser);
    ASSERT_EQ(QApplication::activeWindow(), nullptr);
    MainWindowFrame *frame = application.window(0)->frame();
    RaiseCounter raises(frame);
    LogCapture log;

    // The browser's tab switches to program 1, and stays there.
    report(application, watchPage1);
    EXPECT_EQ(frame->currentPage(), application.window(0));
    EXPECT_EQ(raises.count, 1);
    EXPECT_EQ(QGuiApplication::focusWindow(), &browser);
    EXPECT_EQ(QApplication::activeWindow(), nullptr);
    typeLineAtKeyboardFocus(QStringLiteral("hello"));
    EXPECT_EQ(browser.typed, QStringLiteral("hello\r"));
    for (std::size_t index : {0u, 1u}) {
        EXPECT_TRUE(application.view(index)->commentTextField()->text().isEmpty()) << index;
        EXPECT_TRUE(application.session(index)->posts.isEmpty()) << index;
    }
    for (int poll = 0; poll < 3; ++poll)
        report(application, watchPage1);
    EXPECT_EQ(raises.count, 1);
    EXPECT_EQ(followLines(log).mid(2, 2),
              (QStringList{"Already connected. (lv100000001)",
                           "MainWindow was brought forward for this tab. Skip. (lv100000001)"}));

    // Over to a tab without a program and back: one more switch to the program.
    application.windows.scheduler->advance(BrowserUrlObserver::Options{}.intervalSeconds);
    application.browser->answer(QStringLiteral("https://www.example.com/"));
    report(application, watchPage1);
    report(application, watchPage1);
    EXPECT_EQ(raises.count, 2);
    // To program 2's tab: its window comes forward in turn.
    report(application, watchPage2);
    report(application, watchPage2);
    EXPECT_EQ(frame->currentPage(), application.window(1));
    EXPECT_EQ(raises.count, 3);
    EXPECT_EQ(QGuiApplication::focusWindow(), &browser);
    EXPECT_EQ(followLines(log).count(QStringLiteral("Show MainWindow. (lv100000001)")), 2);
    EXPECT_EQ(followLines(log).count(QStringLiteral("Show MainWindow. (lv100000002)")), 1);

    // Only the user's own activation gives the window the keyboard.
    application.activate(1);
    EXPECT_EQ(QApplication::focusWidget(), application.view(1)->commentTextField());
}

TEST(BrowserFollowTest, AMinimisedWindowOfTheBrowsersProgramComesBackWithoutTakingTheKeyboard)
{
    ScriptedApplication application([] { setFollowing(true); });
    application.launch();
    application.app->openNewWindow();
    ScriptedMainWindows::settle();
    application.windows.connect(application.view(0), ScriptedMainWindows::makeLive(program1));
    application.windows.connect(application.view(1), ScriptedMainWindows::makeLive(program2));
    MainWindowFrame *minimised = application.window(1)->frame();
    minimised->showMinimized();
    ScriptedMainWindows::settle();
    OtherApplicationWindow browser;
    ASSERT_EQ(QGuiApplication::focusWindow(), &browser);
    RaiseCounter raises(minimised);

    report(application, watchPage2);
    EXPECT_FALSE(minimised->isMinimized());
    EXPECT_TRUE(minimised->isVisible());
    EXPECT_EQ(raises.count, 1);
    EXPECT_EQ(QGuiApplication::focusWindow(), &browser);
    EXPECT_EQ(QApplication::activeWindow(), nullptr);
}

TEST(BrowserFollowTest, MainWindowsAreOrderedByTheirLastActivationWithMinimisedOnesBehind)
{
    ScriptedApplication application;
    application.launch();
    application.app->openNewWindow();
    ScriptedMainWindows::settle();
    // The argument false leaves window 1 selected, so window 2 starts out behind it in the frame.
    application.app->openNewTab(false);
    application.app->openNewWindow();
    ScriptedMainWindows::settle();
    // Frames: A = {0}, B = {1, 2} showing 1, C = {3}.
    ASSERT_EQ(application.window(1)->tabbedWindows().size(), 2);
    const auto windows = [&application](std::initializer_list<std::size_t> indexes) {
        QList<MainWindow *> list;
        for (std::size_t index : indexes)
            list << application.window(index);
        return list;
    };

    // Window 3 was opened last but is not activated again, so these two activations put frames A
    // and B ahead of C.
    application.activate(1);
    application.activate(0);
    EXPECT_EQ(application.app->orderedMainWindows(), windows({0, 1, 2, 3}));

    // The selected tab is in front of its frame's other tabs.
    application.window(2)->makeKeyAndOrderFront();
    ScriptedMainWindows::settle();
    // Window 2 passes both its neighbour and window 0: activating a tab moves its whole frame to
    // the front, and window 1 comes along right behind.
    EXPECT_EQ(application.app->orderedMainWindows(), windows({2, 1, 0, 3}));

    // A minimised frame has left the screen: it comes behind every one still there.
    application.window(2)->frame()->showMinimized();
    ScriptedMainWindows::settle();
    // Frame B was activated last, yet goes behind C, which was never activated here. Within B the
    // selected window 2 stays ahead of window 1.
    EXPECT_EQ(application.app->orderedMainWindows(), windows({0, 3, 2, 1}));

}

// The browser read for real, from a debugging endpoint on loopback.
class BrowserEndpointFollowTest : public ::testing::Test
{
protected:
    BrowserEndpointFollowTest()
    {
        // The limit of 1.0 s runs on answerClock and not on real time, so a browser that hangs can
        // be tested without waiting.
        reader = std::make_shared<BrowserHelper>(BrowserHelper::Options{1.0, answerClock});
        application.emplace(
            [this] {
                setFollowing(false);
                // The fake browser picks its port at run time, so the setting is written in the
                // callback, before launch() lets the reader use it.
                UserDefaults::standard().setValue(QString::fromLatin1(ServiceHosts::browserDebuggingPortKey),
                                                  int(browser.port()));
            },
            ScriptedApplication::Defaults::registeredByTest, reader);
        application->launch();
    }
    ~BrowserEndpointFollowTest() override
    {
        // The application goes first, so nothing polls any more when the port setting is removed
        // and the fake browser is taken down. Removing the key keeps the port of a vanished server
        // out of later tests.
        application.reset();
        UserDefaults::standard().removeValue(QString::fromLatin1(ServiceHosts::browserDebuggingPortKey));
    }

    // One poll, until the browser's answer (or its absence) has been dealt with.
    void poll(bool hangs = false)
    {
        const int asked = browser.server().requestCount();
        application->windows.scheduler->advance(2.0);
        ASSERT_TRUE(application->browserUrlObserver->isWaitingForBrowser());
        if (hangs) {
            // The request must have reached the server before the limit runs out, or the test
            // would not show a browser that took the question and stayed silent. Nothing else
            // moves answerClock, so without the next step the wait below would not end.
            ASSERT_TRUE(browser.server().waitForRequests(asked + 1));
            answerClock->advance(1.0);
        }
        ASSERT_TRUE(waitUntil([this] { return !application->browserUrlObserver->isWaitingForBrowser(); }));
        ScriptedMainWindows::settle();
    }

    // The order of the members matters: the browser exists before the application that is given
    // its port, and is destroyed after it.
    FakeBrowserDevTools browser;
    std::shared_ptr<ManualScheduler> answerClock = std::make_shared<ManualScheduler>();
    std::shared_ptr<BrowserHelper> reader;
    std::optional<ScriptedApplication> application;
};

TEST_F(BrowserEndpointFollowTest, WhatTheBrowserAnswersBadlyChangesNothingAndIsLogged)
{
    // The cases run in turn against one browser and one application, so each starts from what the
    // previous one left. The case that stops the server has to stay last, since nothing starts it
    // again.
    const struct {
        const char *what;
        std::function<void(FakeBrowserDevTools &)> arrange;
        bool hangs;
        Logger::Level level;
        QString logged; // the start of the record
    } cases[] = {
        {"a tab without a program", [](FakeBrowserDevTools &b) { b.setCurrentTab(QStringLiteral("https://www.example.com/")); },
         false, Logger::Level::debug, QStringLiteral("No live program id in the browser's address.")},
        {"an id of eight digits",
         [](FakeBrowserDevTools &b) { b.setCurrentTab(QStringLiteral("https://live.example.jp/watch/lv10000000")); },
         false, Logger::Level::debug, QStringLiteral("No live program id in the browser's address.")},
        {"not an address",
         [](FakeBrowserDevTools &b) { b.setCurrentTab(QStringLiteral("http://live example jp/watch/lv100000001")); },
         false, Logger::Level::error, QStringLiteral("Not a valid address: ")},
        {"garbage",
         [](FakeBrowserDevTools &b) {
             // The status is 200, so it is the body alone that makes this answer an error.
             b.server().on("GET", QStringLiteral("/json/list")).respond(FakeHttpResponse::text(200, "<html>"));
         },
         false, Logger::Level::error, QStringLiteral("Unreadable answer of the browser's debugging endpoint.")},
        {"a browser that hangs",
         [](FakeBrowserDevTools &b) {
             b.server().on("GET", QStringLiteral("/json/list")).respond(FakeHttpResponse::hangWithoutAnswer());
         },
         true, Logger::Level::error, QStringLiteral("The browser did not answer within 1.0 s.")},
        {"no browser listening", [](FakeBrowserDevTools &b) { b.server().stopListening(); }, false,
         Logger::Level::error, QStringLiteral("The browser's debugging endpoint failed: ")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange(browser);
        LogCapture log;
        poll(c.hangs);
        // Records of the expected level alone are searched, so a message logged at the wrong level
        // fails the case.
        const QStringList records = log.messages(c.level);
        EXPECT_TRUE(std::any_of(records.begin(), records.end(),
                                [&c](const QString &record) { return record.startsWith(c.logged); }))
            << records.join(QLatin1Char('|')).toStdString();
        // The single window is idle and would take up a program at once, so an empty field and no
        // connects mean that no program was recognised. The empty registry means that none was
        // noted as opened either.
        EXPECT_EQ(application->windowCount(), 1u);
        EXPECT_TRUE(application->view(0)->liveUrlTextField()->text().isEmpty());
        EXPECT_TRUE(application->session(0)->connects.isEmpty());
        EXPECT_TRUE(application->ignoreLiveRegistry->ignoreLives().isEmpty());
    }
}

TEST_F(BrowserEndpointFollowTest, SwitchingToAProgramsTabConnectsTheIdleWindow)
{
    // The tab the fake browser starts with names no program, so this poll sets the starting point
    // for the switch that follows.
    poll();
    EXPECT_TRUE(application->session(0)->connects.isEmpty());
    browser.setCurrentTab(watchPage1, QStringLiteral("番組 - ライブ"));
    poll();
    EXPECT_EQ(application->view(0)->liveUrlTextField()->text(), watchPage1);
    EXPECT_EQ(application->session(0)->connects.size(), 1);
    // Taking a program up also enters it in the registry, which is what holds back repeated
    // connects while the program is being prepared.
    EXPECT_TRUE(application->ignoreLiveRegistry->isIgnored(program1));
}

TEST_F(BrowserEndpointFollowTest, TheProgramOfTheTabTheUserSeesIsTakenUpWhateverTheListPutsFirst)
{
    using Target = FakeBrowserDevTools::Target;
    Target devTools{QStringLiteral("D1"), QStringLiteral("page"), QStringLiteral("DevTools"),
                    QStringLiteral("devtools://devtools/bundled/devtools_app.html?remoteBase=x")};
    devTools.hasFocus = true;
    const Target window1{QStringLiteral("W1"), QStringLiteral("page"), QStringLiteral("番組1"), watchPage1};
    Target window2{QStringLiteral("W2"), QStringLiteral("page"), QStringLiteral("番組2"), watchPage2};
    window2.hasFocus = true;
    browser.setTargets({devTools, window1, window2});
    poll();
    EXPECT_EQ(application->view(0)->liveUrlTextField()->text(), watchPage2);
    EXPECT_EQ(application->session(0)->connects.size(), 1);
    EXPECT_FALSE(application->ignoreLiveRegistry->isIgnored(program1));
}

} // namespace
