// The application's main windows and tabs as a user meets them: menu
// commands from the keyboard, windows cascading, tabs in their groups,
// closing, one speaking window, notification clicks, and the end.

#include "ScriptedApplication.h"

#include "Controllers/MainMenu/MainMenu.h"
#include "Controllers/PreferenceWindowController/PreferenceWindow.h"
#include "Controllers/PreferenceWindowController/PreferenceWindowController.h"
#include "Managers/SpeechManager/SpeechManager.h"
#include "Screenshot.h"

#include <QAction>
#include <QScreen>
#include <QCheckBox>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

void waitUntilActive(QWidget *window)
{
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
}

TEST(AppWindowsTest, WithThePreferenceWindowKeyMenuCommandsReachTheFirstMainWindow)
{
    ScriptedApplication application;
    application.launch();
    application.app->openNewWindow();
    ScriptedMainWindows::settle();
    MainWindowFrame *second = application.window(1)->frame();
    waitUntilActive(second);
    EXPECT_EQ(application.app->activeMainWindowController(), application.controller(1));

    // From the key main window, the command acts on that window.
    application.press(second, "toggleSpeech:");
    EXPECT_TRUE(application.view(1)->speakButton()->isChecked());
    EXPECT_FALSE(application.view(0)->speakButton()->isChecked());

    application.press(second, "openPreferences:");
    PreferenceWindow *preferences = PreferenceWindowController::shared().window();
    ASSERT_TRUE(QTest::qWaitForWindowActive(preferences));
    EXPECT_EQ(application.app->activeMainWindowController(), application.controller(0));
    application.press(preferences, "toggleSpeech:");
    EXPECT_TRUE(application.view(0)->speakButton()->isChecked());
    EXPECT_FALSE(application.view(1)->speakButton()->isChecked()) << "one window speaks at a time";
    application.press(preferences, "newComment:");
    EXPECT_EQ(application.window(0)->frame()->focusWidget(), application.view(0)->commentTextField());

    // Closing the key window closes the preferences, whatever window it is.
    application.press(preferences, "closeWindow:");
    EXPECT_FALSE(preferences->isVisible());
    EXPECT_EQ(application.windowCount(), 2u);
}

TEST(AppWindowsTest, SeparateWindowsTakeTheFirstWindowsSizeAndCascadeFromOneAnother)
{
    ScriptedApplication application;
    application.launch();
    MainWindow *first = application.window(0);
    // As small as the window goes, so that the cascade has room on the test's screen.
    first->setWindowFrame(QRect(10, 20, 1, 400));
    const QRect firstFrame = first->windowFrame();
    const QSize size = firstFrame.size();
    ASSERT_EQ(firstFrame.topLeft(), QPoint(10, 20));

    application.app->openNewWindow();
    application.app->openNewWindow();
    ScriptedMainWindows::settle();
    ASSERT_EQ(application.windowCount(), 3u);
    // A window is kept on its screen: pushed left where it would reach past the edge.
    const QRect screen = first->frame()->screen()->availableGeometry();
    const auto keptX = [&](int x) { return std::min(x, screen.right() + 1 - size.width()); };
    EXPECT_EQ(first->windowFrame(), firstFrame);
    EXPECT_EQ(application.window(1)->windowFrame(), QRect(QPoint(keptX(100), 100), size));
    // The third sits one title bar lower and further right than the second.
    const int shift = application.window(2)->windowFrame().top() - 100;
    EXPECT_GE(shift, 10);
    EXPECT_EQ(application.window(2)->windowFrame(), QRect(QPoint(keptX(keptX(100) + shift), 100 + shift), size));
    EXPECT_EQ(application.app->nextMainWindowTopLeftPoint(),
              application.window(2)->windowFrame().topLeft() + QPoint(shift, shift));
    for (std::size_t index = 0; index < 3; ++index)
        EXPECT_EQ(application.window(index)->tabbedWindows(), QList<MainWindow *>{application.window(index)});
}

TEST(AppWindowsTest, ANewTabLandsAfterTheLastTabOfTheActiveGroupSelectedOrNot)
{
    ScriptedApplication application;
    application.launch();
    MainWindow *first = application.window(0);
    MainWindowFrame *frame = first->frame();
    waitUntilActive(frame);
    application.press(frame, "openNewTab:");
    application.press(frame, "openNewTab:");
    application.app->openNewWindow();
    MainWindow *separate = application.window(3);
    ScriptedMainWindows::settle();
    ASSERT_EQ(first->tabbedWindows().size(), 3);
    EXPECT_EQ(separate->tabbedWindows(), QList<MainWindow *>{separate});

    // The first tab of the group of three is the key window again.
    first->makeKeyAndOrderFront();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    ASSERT_EQ(application.app->activeMainWindowController(), application.controller(0));
    MainWindowController *selected = application.app->openNewTab(true);
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(first->tabbedWindows().last(), selected->window());
    EXPECT_EQ(frame->currentPage(), selected->window());
    EXPECT_EQ(application.app->lastTabbedWindowOfActiveWindow(), selected->window());

    MainWindowController *unselected = application.app->openNewTab(false);
    ASSERT_NE(unselected, nullptr);
    EXPECT_EQ(first->tabbedWindows().size(), 5);
    EXPECT_EQ(first->tabbedWindows().last(), unselected->window());
    EXPECT_EQ(frame->currentPage(), selected->window());

    // On another space (here: minimised) the tab is added but not shown.
    frame->showMinimized();
    ScriptedMainWindows::settle();
    MainWindowController *hidden = application.app->openNewTab(true);
    ASSERT_NE(hidden, nullptr);
    EXPECT_EQ(first->tabbedWindows().last(), hidden->window());
    EXPECT_EQ(frame->currentPage(), selected->window());
    EXPECT_TRUE(frame->isMinimized());
    EXPECT_EQ(separate->tabbedWindows(), QList<MainWindow *>{separate});
    EXPECT_EQ(application.windowCount(), 7u);
}

TEST(AppWindowsTest, TheTabBarOpensAndClosesTabsAndTheFrameShowsTheSelectedTabsTitles)
{
    ScriptedApplication application;
    application.launch();
    MainWindowFrame *frame = application.window(0)->frame();
    waitUntilActive(frame);
    application.press(frame, "openNewTab:");
    ASSERT_EQ(application.windowCount(), 2u);
    application.windows.connect(application.view(0),
                                ScriptedMainWindows::makeLive(QStringLiteral("lv100000001"), QStringLiteral("雑談配信"),
                                                              QStringLiteral("配信者A")));
    application.view(0)->kusaCommentDetectorDidDetectKusa();
    application.windows.connect(application.view(1),
                                ScriptedMainWindows::makeLive(QStringLiteral("lv100000002"), QStringLiteral("ゲーム実況"),
                                                              QStringLiteral("配信者B")));
    ScriptedMainWindows::settle();
    frame->resize(760, 520);
    ScriptedMainWindows::settle();

    QTabBar *tabs = frame->tabWidget()->tabBar();
    ASSERT_TRUE(tabs->isVisible());
    EXPECT_EQ(tabs->tabText(0), application.window(0)->tabTitle());
    EXPECT_EQ(tabs->tabToolTip(1), QStringLiteral("ゲーム実況 - 配信者B"));
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("ゲーム実況 - 配信者B"));
    EXPECT_FALSE(saveScreenshot(frame->grab().toImage(), QStringLiteral("main-window-two-tabs")).isEmpty());

    // Choosing the other tab puts its title on the frame.
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
    EXPECT_EQ(frame->currentPage(), application.window(0));
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("雑談配信 - 配信者A"));
    EXPECT_FALSE(saveScreenshot(frame->grab().toImage(), QStringLiteral("main-window-two-tabs-first-selected")).isEmpty());

    // The new-tab button asks the selected tab's window for a tab.
    QToolButton *newTab = frame->newTabButton();
    ASSERT_TRUE(newTab->isVisible());
    QTest::mouseClick(newTab, Qt::LeftButton);
    ScriptedMainWindows::settle();
    ASSERT_EQ(application.windowCount(), 3u);
    EXPECT_EQ(frame->currentPage(), application.window(2));
    EXPECT_EQ(application.window(0)->tabbedWindows().last(), application.window(2));

    // A tab's close button closes that main window: its session is told first.
    // The session goes away with its window, so what it was told is kept here.
    QList<NicoDisconnectContext> closingSessionDisconnects;
    application.session(0)->onDisconnect = [&closingSessionDisconnects](const NicoDisconnectContext &context) {
        closingSessionDisconnects << context;
    };
    QAbstractButton *close = qobject_cast<QAbstractButton *>(tabs->tabButton(0, QTabBar::RightSide));
    ASSERT_NE(close, nullptr);
    QTest::mouseClick(close, Qt::LeftButton);
    ScriptedMainWindows::settle();
    EXPECT_EQ(closingSessionDisconnects.size(), 1);
    ASSERT_EQ(application.windowCount(), 2u);
    EXPECT_EQ(application.window(0)->tabbedWindows().size(), 2);
    EXPECT_TRUE(application.ignoreLiveRegistry->isIgnored(QStringLiteral("lv100000001")));

    // The menu's close closes the selected tab only.
    waitUntilActive(frame);
    MainWindow *remaining = application.window(0);
    ASSERT_EQ(frame->currentPage(), application.window(1));
    application.press(frame, "closeWindow:");
    ASSERT_EQ(application.windowCount(), 1u);
    EXPECT_EQ(frame->pages(), QList<MainWindow *>{remaining});
    EXPECT_FALSE(tabs->isVisible()) << "one page left: the tab bar hides";

    // Closing the frame closes every tab in it; the application ends with its last main window.
    application.app->openNewTab(false);
    ScriptedMainWindows::settle();
    ASSERT_EQ(frame->pages().size(), 2);
    frame->close();
    ScriptedMainWindows::settle();
    EXPECT_EQ(application.windowCount(), 0u);
    EXPECT_EQ(application.terminateCount, 1);
}

TEST(AppWindowsTest, ZoomStepsStayWithinNineToThirtyAndActualSizeGoesBackToThirteen)
{
    ScriptedApplication application;
    application.launch();
    MainWindowFrame *frame = application.window(0)->frame();
    waitUntilActive(frame);
    const auto fontSize = [] { return UserDefaults::standard().value(SettingsKeys::fontSize); };

    application.press(frame, "zoomIn:");
    EXPECT_DOUBLE_EQ(fontSize(), 14.0);
    EXPECT_DOUBLE_EQ(application.view(0)->tableViewFontSize(), 14.0);

    UserDefaults::standard().setValue(SettingsKeys::fontSize, 30.0);
    application.press(frame, "zoomIn:");
    EXPECT_DOUBLE_EQ(fontSize(), 30.0);
    application.press(frame, "zoomOut:");
    EXPECT_DOUBLE_EQ(fontSize(), 29.0);

    UserDefaults::standard().setValue(SettingsKeys::fontSize, 9.0);
    application.press(frame, "zoomOut:");
    EXPECT_DOUBLE_EQ(fontSize(), 9.0);
    application.press(frame, "zoomDefault:");
    EXPECT_DOUBLE_EQ(fontSize(), 13.0);
    EXPECT_DOUBLE_EQ(application.view(0)->tableViewFontSize(), 13.0);
}

TEST(AppWindowsTest, ClosingInactiveWindowsKeepsConnectedAndConnectingOnesAndEndsWhenNoneIsLeft)
{
    ScriptedApplication application;
    application.launch();
    application.app->openNewWindow();
    application.app->openNewWindow();
    application.app->openNewTab(false);
    ScriptedMainWindows::settle();
    MainWindowController *connected = application.controller(0);
    MainWindowController *connecting = application.controller(2);
    application.windows.connect(application.view(0), ScriptedMainWindows::makeLive(QStringLiteral("lv100000001")));
    application.windows.startConnecting(application.view(2));

    application.app->closeInactiveWindows();
    ScriptedMainWindows::settle();
    ASSERT_EQ(application.windowCount(), 2u);
    EXPECT_EQ(application.controller(0), connected);
    EXPECT_EQ(application.controller(1), connecting);
    EXPECT_TRUE(application.session(0)->disconnects.isEmpty());
    EXPECT_TRUE(application.session(1)->disconnects.isEmpty());
    EXPECT_EQ(application.terminateCount, 0);

    // Both sessions end; every window is idle now.
    for (std::size_t index = 0; index < 2; ++index)
        application.view(index)->nicoManagerDidDisconnect(application.session(index), NicoDisconnectContext::normal());
    ScriptedMainWindows::settle();
    application.app->closeInactiveWindows();
    ScriptedMainWindows::settle();
    EXPECT_EQ(application.windowCount(), 0u);
    EXPECT_EQ(application.terminateCount, 1);
}

TEST(AppWindowsTest, AClosedProgramIsLeftAloneByTheBrowserForTwoMinutes)
{
    ScriptedApplication application;
    application.launch();
    application.windows.connect(application.view(0), ScriptedMainWindows::makeLive(QStringLiteral("lv100000001")));
    application.app->openNewWindow();
    ScriptedMainWindows::settle();
    MainWindowController *closing = application.controller(0);
    closing->close();
    closing->close();
    ScriptedMainWindows::settle();
    EXPECT_EQ(application.windowCount(), 1u);
    EXPECT_EQ(application.ignoreLiveRegistry->ignoreLives().size(), 1);
    application.now = application.now.addMSecs(119'900);
    EXPECT_TRUE(application.ignoreLiveRegistry->isIgnored(QStringLiteral("lv100000001")));
    application.now = application.now.addMSecs(100);
    EXPECT_FALSE(application.ignoreLiveRegistry->isIgnored(QStringLiteral("lv100000001")));
}

TEST(AppWindowsTest, SpeechSwitchedOnInOneWindowSwitchesItOffInTheOthersOnTheNextTurn)
{
    ScriptedApplication application;
    application.launch();
    application.app->openNewWindow();
    application.app->openNewWindow();
    ScriptedMainWindows::settle();
    MainViewController *a = application.view(0);
    MainViewController *b = application.view(1);
    MainViewController *c = application.view(2);
    a->speakButton()->setChecked(true);
    a->speechManager()->startManager();
    ScriptedMainWindows::settle();
    ASSERT_TRUE(a->speechManager()->isStarted());

    // What B's content reports once it has applied its switched-on speak button.
    b->speakButton()->setChecked(true);
    application.controller(1)->mainViewControllerSpeechEnabledChanged(true);
    EXPECT_FALSE(a->speakButton()->isChecked());
    EXPECT_FALSE(c->speakButton()->isChecked());
    EXPECT_TRUE(b->speakButton()->isChecked());
    EXPECT_TRUE(a->speechManager()->isStarted()) << "stopped only on the next turn";
    ScriptedMainWindows::settle();
    EXPECT_FALSE(a->speechManager()->isStarted());

    // Switching it off in B changes nothing elsewhere.
    a->speakButton()->setChecked(true);
    b->speakButton()->setChecked(false);
    application.controller(1)->mainViewControllerSpeechEnabledChanged(false);
    ScriptedMainWindows::settle();
    EXPECT_TRUE(a->speakButton()->isChecked());
}

TEST(AppWindowsTest, ANotificationClickBringsItsProgramsWindowForwardAndAStaleOneDoesNothing)
{
    ScriptedApplication application;
    application.launch();
    MainWindowFrame *frame = application.window(0)->frame();
    waitUntilActive(frame);
    application.app->openNewTab(true);
    application.app->openNewWindow();
    ScriptedMainWindows::settle();
    application.windows.connect(application.view(0), ScriptedMainWindows::makeLive(QStringLiteral("lv100000001")));
    application.windows.connect(application.view(1), ScriptedMainWindows::makeLive(QStringLiteral("lv100000002")));
    application.windows.connect(application.view(2), ScriptedMainWindows::makeLive(QStringLiteral("lv100000003")));
    MainWindowFrame *separate = application.window(2)->frame();
    waitUntilActive(separate);
    ASSERT_EQ(frame->currentPage(), application.window(1));

    application.presenter.click(QStringLiteral("lv100000001"));
    ScriptedMainWindows::settle();
    EXPECT_EQ(frame->currentPage(), application.window(0));
    EXPECT_TRUE(QTest::qWaitForWindowActive(frame));
    EXPECT_EQ(application.app->activeMainWindowController(), application.controller(0));

    // The program's window was closed in the meantime: nothing moves.
    application.controller(1)->close();
    ScriptedMainWindows::settle();
    waitUntilActive(separate);
    application.presenter.click(QStringLiteral("lv100000002"));
    application.presenter.click(QStringLiteral("lv10000000"));
    ScriptedMainWindows::settle();
    EXPECT_TRUE(separate->isActiveWindow());
    EXPECT_EQ(frame->currentPage(), application.window(0));
    EXPECT_EQ(frame->pages(), QList<MainWindow *>{application.window(0)});
}

} // namespace
