// The application's main windows and tabs as a user meets them: menu
// commands from the keyboard, windows cascading, tabs in their groups,
// closing, one speaking window, notification clicks, and the end.

#include "ScriptedApplication.h"

#include "Controllers/MainMenu/MainMenu.h"
#include "Controllers/PreferenceWindowController/PreferenceWindow.h"
#include "Controllers/PreferenceWindowController/PreferenceWindowController.h"
#include "KeyboardTyping.h"
#include "Managers/SpeechManager/SpeechManager.h"
#include "Screenshot.h"
#include "ShownText.h"
#include "TableClicks.h"

#include "Controllers/CustomView/ClickTableView.h"
#include "Controllers/MainWindowController/CommentTableColumn.h"
#include "Extensions/Views/WindowLevel.h"
#include "Infrastructures/LocalizedStrings.h"
#include "Infrastructures/UserNotices.h"
#include "L10n.h"

#include <QAction>
#include <QClipboard>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QCheckBox>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Activation comes from the window system and is not immediate, so this waits for it before any
// key or click is sent. ASSERT_TRUE returns from this helper only: on a timeout the failure is
// recorded, but the calling test runs on. Tests that need the active window as a precondition
// assert it again themselves.
void waitUntilActive(QWidget *window)
{
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
}

// The menu of `frame`'s menu bar that holds `item`, or null.
QMenu *menuHolding(MainWindowFrame *frame, const QAction *item)
{
    // Only the items directly inside each top-level menu are searched, not those of submenus. A
    // title without a menu is skipped by the null check, and callers must be ready for null when
    // no menu holds the item.
    for (QAction *title : frame->menuBar()->actions()) {
        if (title->menu() && title->menu()->actions().contains(item))
            return title->menu();
    }
    return nullptr;
}

// Hands the chat straight to the view's delegate method, as if the session of that window had
// received it, so no connection carries it. Number, user and premium kind are the same on each
// call; only the text tells two comments apart. `settle()` lets the pending work finish, so the
// caller can look at the table right away.
void receiveComment(ScriptedApplication &application, std::size_t window, const QString &comment)
{
    Chat chat;
    chat.no = 1;
    chat.comment = comment;
    chat.userId = QStringLiteral("12345");
    chat.premium = Premium::ippan;
    chat.date = QDateTime::currentDateTimeUtc();
    application.view(window)->nicoManagerDidReceiveChat(application.session(window), chat);
    ScriptedMainWindows::settle();
}

// Speech is switched on in the second window first, so that the later command sent from the
// preferences has something to switch off there. That shows both where the command lands and that
// the two windows' buttons exclude each other.
TEST(AppWindowsTest, WithThePreferenceWindowKeyMenuCommandsReachTheFirstMainWindow)
{
    ScriptedApplication application;
    application.launch();
    application.app->openNewWindow();
    ScriptedMainWindows::settle();
    MainWindowFrame *second = application.window(1)->frame();
    waitUntilActive(second);
    // While a main window is key, the active controller is that window's own. The same call gives
    // controller 0 once the preferences are key, although window 1 was the last main window in
    // use.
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
    // The frame's own `focusWidget()` is asked, not the application's, because the preferences are
    // still the active window. The frame remembers which of its children will have the keyboard
    // once it becomes active.
    EXPECT_EQ(application.window(0)->frame()->focusWidget(), application.view(0)->commentTextField());

    // Closing the key window closes the preferences, whatever window it is.
    application.press(preferences, "closeWindow:");
    EXPECT_FALSE(preferences->isVisible());
    // Both main windows must still be there: the close command went to the key window, the
    // preferences, and was not passed on to the first main window as the other two commands were.
    EXPECT_EQ(application.windowCount(), 2u);
}

TEST(AppWindowsTest, SeparateWindowsTakeTheFirstWindowsSizeAndCascadeFromOneAnother)
{
    ScriptedApplication application;
    application.launch();
    MainWindow *first = application.window(0);
    // As small as the window goes, so that the cascade has room on the test's screen.
    first->setWindowFrame(QRect(10, 20, 1, 400));
    // The requested width of 1 is below what the window allows, so the real frame is read back and
    // its size is used for all later expectations. Only the top left corner is known beforehand.
    const QRect firstFrame = first->windowFrame();
    const QSize size = firstFrame.size();
    ASSERT_EQ(firstFrame.topLeft(), QPoint(10, 20));

    application.app->openNewWindow();
    application.app->openNewWindow();
    ScriptedMainWindows::settle();
    ASSERT_EQ(application.windowCount(), 3u);
    // A window is kept on its screen: pushed left where it would reach past the edge.
    const QRect screen = first->frame()->screen()->availableGeometry();
    // `QRect::right()` is the last column inside the screen, hence the + 1. On a screen from 0 to
    // 799 with a window 500 wide the limit is 799 + 1 - 500 = 300: x = 100 stays, x = 450 becomes
    // 300. Only x is limited here; the expected y values are taken as they are.
    const auto keptX = [&](int x) { return std::min(x, screen.right() + 1 - size.width()); };
    EXPECT_EQ(first->windowFrame(), firstFrame);
    EXPECT_EQ(application.window(1)->windowFrame(), QRect(QPoint(keptX(100), 100), size));
    // The third sits one title bar lower and further right than the second.
    const int shift = application.window(2)->windowFrame().top() - 100;
    // The step is measured from the third window, since the height of a title bar depends on the
    // platform. A third window at y = 130 gives a shift of 30. The lower bound of 10 rules out
    // windows lying on top of each other, which a measured value alone would accept.
    EXPECT_GE(shift, 10);
    // The third window starts from where the second really stands, so the limit is applied twice.
    // With a limit of 80, the second is at 80 instead of 100, and with a shift of 30 the third is
    // at min(80 + 30, 80) = 80.
    EXPECT_EQ(application.window(2)->windowFrame(), QRect(QPoint(keptX(keptX(100) + shift), 100 + shift), size));
    // The point for the next window is the last window's corner plus one step in both directions,
    // not yet held back by the screen edge. Limiting it happens when a window is placed there.
    EXPECT_EQ(application.app->nextMainWindowTopLeftPoint(),
              application.window(2)->windowFrame().topLeft() + QPoint(shift, shift));
    // A window outside any tab group still reports a group, with itself as the only member. Three
    // separate windows must therefore give three lists of one.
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
    // Index 3, because the launch window and its two tabs hold 0 to 2: each tab counts as a main
    // window of its own, in the order of opening.
    MainWindow *separate = application.window(3);
    ScriptedMainWindows::settle();
    ASSERT_EQ(first->tabbedWindows().size(), 3);
    EXPECT_EQ(separate->tabbedWindows(), QList<MainWindow *>{separate});

    // The first tab of the group of three is the key window again.
    first->makeKeyAndOrderFront();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    // The separate window was opened last, so this makes sure that the group of three is the
    // active one again. Without it the next tabs could land in the other group and the checks
    // below would mean nothing.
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
    // The tab opened with `false` was added at the end, but the page on show is still the one
    // opened before it. Position and selection are checked apart for this reason.
    EXPECT_EQ(frame->currentPage(), selected->window());

    // On another space (here: minimised) the tab is added but not shown.
    frame->showMinimized();
    ScriptedMainWindows::settle();
    MainWindowController *hidden = application.app->openNewTab(true);
    ASSERT_NE(hidden, nullptr);
    EXPECT_EQ(first->tabbedWindows().last(), hidden->window());
    // The tab was asked for with `true`, yet the selection stays and the frame stays minimised:
    // opening a tab must not bring back a frame the user has put away.
    EXPECT_EQ(frame->currentPage(), selected->window());
    EXPECT_TRUE(frame->isMinimized());
    EXPECT_EQ(separate->tabbedWindows(), QList<MainWindow *>{separate});
    // One window from the launch, two tabs, one separate window and three more tabs make seven.
    // The count covers hidden tabs and the pages of a minimised frame too.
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
    // Sent while the first tab lies behind the second, so the tab bar has to take over the title
    // of a page that is not on show.
    application.view(0)->kusaCommentDetectorDidDetectKusa();
    application.windows.connect(application.view(1),
                                ScriptedMainWindows::makeLive(QStringLiteral("lv100000002"), QStringLiteral("ゲーム実況"),
                                                              QStringLiteral("配信者B")));
    ScriptedMainWindows::settle();
    frame->resize(760, 520);
    ScriptedMainWindows::settle();

    QTabBar *tabs = frame->tabWidget()->tabBar();
    ASSERT_TRUE(tabs->isVisible());
    // The expected text comes from the window itself, so this checks that bar and window agree
    // without fixing how a tab title is put together.
    EXPECT_EQ(tabs->tabText(0), application.window(0)->tabTitle());
    // Qt decides from the text of a tool tip whether to show it as plain or rich text, so the tip
    // is compared as it would be shown. The invisible direction marks are taken out first, as they
    // would make equal-looking titles differ.
    EXPECT_EQ(withoutIsolateMarks(shownByGuessingFormat(tabs->tabToolTip(1)).text), QStringLiteral("ゲーム実況 - 配信者B"));
    EXPECT_EQ(withoutIsolateMarks(frame->windowTitle()), QStringLiteral("ゲーム実況 - 配信者B"));
    // Only the fact that a picture was saved is checked; its pixels are compared with nothing.
    EXPECT_FALSE(saveScreenshot(frame->grab().toImage(), QStringLiteral("main-window-two-tabs")).isEmpty());

    // Choosing the other tab puts its title on the frame.
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
    EXPECT_EQ(frame->currentPage(), application.window(0));
    EXPECT_EQ(withoutIsolateMarks(frame->windowTitle()), QStringLiteral("雑談配信 - 配信者A"));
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
    // The hook writes into a local list instead of reading the session afterwards: once the close
    // has been worked through, `session(0)` is another window's session. The hook must be set
    // before the click.
    application.session(0)->onDisconnect = [&closingSessionDisconnects](const NicoDisconnectContext &context) {
        closingSessionDisconnects << context;
    };
    QAbstractButton *close = qobject_cast<QAbstractButton *>(tabs->tabButton(0, QTabBar::RightSide));
    // `tabButton()` gives null when the style puts the close button on the other side, so this
    // must stop the test before the click uses the pointer.
    ASSERT_NE(close, nullptr);
    QTest::mouseClick(close, Qt::LeftButton);
    ScriptedMainWindows::settle();
    EXPECT_EQ(closingSessionDisconnects.size(), 1);
    ASSERT_EQ(application.windowCount(), 2u);
    // The indices have moved down by one: window 0 is now what was window 1, and window 1 is the
    // tab opened by the button. Pointers and indices taken before the close no longer match.
    EXPECT_EQ(application.window(0)->tabbedWindows().size(), 2);
    // Closing a window that was connected to a program also puts that program on the ignore list,
    // so that it is not opened again at once.
    EXPECT_TRUE(application.ignoreLiveRegistry->isIgnored(QStringLiteral("lv100000001")));

    // The menu's close closes the selected tab only.
    waitUntilActive(frame);
    MainWindow *remaining = application.window(0);
    // The tab to be closed must be the selected one and must not be the first, or the check on the
    // remaining page could not tell the selected tab from a fixed position.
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
    // Two pages went away with one close of the frame, yet the application ends once and not once
    // for each page.
    EXPECT_EQ(application.terminateCount, 1);
}

// The second tab's connection is completed in the middle of the user's sentence. If it took the
// focus, the rest of the text and the Return key would land in the wrong tab.
TEST(AppWindowsTest, ATabConnectingBehindTheOneBeingTypedInTakesTheKeyboardOnlyOnceChosen)
{
    ScriptedApplication application;
    application.launch();
    MainWindowFrame *frame = application.window(0)->frame();
    waitUntilActive(frame);
    application.windows.connect(application.view(0), ScriptedMainWindows::makeLive(QStringLiteral("lv100000001")));
    QTest::mouseClick(frame->newTabButton(), Qt::LeftButton);
    ScriptedMainWindows::settle();
    ASSERT_EQ(application.windowCount(), 2u);
    MainViewController *first = application.view(0);
    MainViewController *second = application.view(1);

    // A new tab that is chosen takes the keyboard in its address field at once.
    EXPECT_EQ(QApplication::focusWidget(), second->liveUrlTextField());
    // The text goes to whatever widget has the focus and not to a named field, so the connect
    // recorded below also proves that the address field had it.
    typeAtFocus(QStringLiteral("lv100000002"));
    pressAtFocus(Qt::Key_Return);
    ScriptedMainWindows::settle();
    EXPECT_EQ(application.session(1)->connects, QStringList{QStringLiteral("lv100000002")});
    application.windows.startConnecting(second);

    // Back in the first tab, the user types while the second one's program is prepared.
    application.clickTab(0);
    QTest::mouseClick(first->commentTextField(), Qt::LeftButton);
    typeAtFocus(QStringLiteral("good"));
    // Placed between "good" and " evening" on purpose: the moment a program is ready is when its
    // tab wants the comment field focused. The post below must hold both halves, and the second
    // session must have none.
    application.windows.connect(second, ScriptedMainWindows::makeLive(QStringLiteral("lv100000002")));
    typeAtFocus(QStringLiteral(" evening"));
    pressAtFocus(Qt::Key_Return);
    ScriptedMainWindows::settle();
    EXPECT_EQ(QApplication::focusWidget(), first->commentTextField());
    ASSERT_EQ(application.session(0)->posts.size(), 1);
    EXPECT_EQ(application.session(0)->posts.first().text, QStringLiteral("good evening"));
    EXPECT_TRUE(application.session(1)->posts.isEmpty());

    application.clickTab(1);
    // The wish for the focus was kept, not dropped: choosing the tab now moves the keyboard to its
    // comment field without a click.
    EXPECT_EQ(QApplication::focusWidget(), second->commentTextField());
}

TEST(AppWindowsTest, AMenuCommandForAWindowInAHiddenTabFocusesItsFieldOnlyOnceTheTabIsChosen)
{
    ScriptedApplication application;
    application.launch();
    MainWindowFrame *frame = application.window(0)->frame();
    waitUntilActive(frame);
    application.press(frame, "openNewTab:");
    // The new tab must be on show, which makes window 0 the hidden one. Otherwise the command
    // below would act on a visible tab and nothing would have to wait.
    ASSERT_EQ(frame->currentPage(), application.window(1));
    QTest::mouseClick(application.view(1)->commentTextField(), Qt::LeftButton);

    // With the preferences key, the command reaches the first main window: the hidden tab.
    application.press(frame, "openPreferences:");
    PreferenceWindow *preferences = PreferenceWindowController::shared().window();
    ASSERT_TRUE(QTest::qWaitForWindowActive(preferences));
    ASSERT_EQ(application.app->activeMainWindowController(), application.controller(0));
    application.press(preferences, "newComment:");
    preferences->close();
    waitUntilActive(frame);
    // The command went to window 0, but the visible tab keeps the field that was clicked before.
    // Typing afterwards shows where the keys really arrive, which the focus widget alone would not
    // prove.
    EXPECT_EQ(QApplication::focusWidget(), application.view(1)->commentTextField());
    typeAtFocus(QStringLiteral("hello"));
    EXPECT_EQ(application.view(1)->commentTextField()->text(), QStringLiteral("hello"));
    EXPECT_TRUE(application.view(0)->commentTextField()->text().isEmpty());

    application.clickTab(0);
    // The focus asked for while the tab was hidden is given now. The field was not clicked in this
    // tab, so the earlier command is the only thing in this test that asked for it.
    EXPECT_EQ(QApplication::focusWidget(), application.view(0)->commentTextField());
}

TEST(AppWindowsTest, ZoomStepsStayWithinNineToThirtyAndActualSizeGoesBackToThirteen)
{
    ScriptedApplication application;
    application.launch();
    MainWindowFrame *frame = application.window(0)->frame();
    waitUntilActive(frame);
    // Reads the setting anew on each call, so each check sees what the last command wrote and not
    // a remembered value.
    const auto fontSize = [] { return UserDefaults::standard().value(SettingsKeys::fontSize); };

    application.press(frame, "zoomIn:");
    EXPECT_DOUBLE_EQ(fontSize(), 14.0);
    EXPECT_DOUBLE_EQ(application.view(0)->tableViewFontSize(), 14.0);

    // Starts at the limit itself: zooming in from 30 leaves 30, and the step out gives 29. The
    // second check shows that the step beyond the limit was not counted in secret, since that
    // would give 30 again.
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

// The stored value and the shown size are followed side by side, because a size out of range is
// limited for the window while the store keeps it as it was. Each case launches, zooms in, stores
// the same value again and zooms out.
TEST(AppWindowsTest, AStoredFontSizeOutsideNineToThirtyIsShownWithinItAndZoomStepsFromWhatIsShown)
{
    struct Step {
        // What the store holds and the window shows afterwards.
        QVariant stored;
        double shown;
    };
    // `shownWhenStoredAgain` differs from `shownAtLaunch` only for values that are no number: at
    // launch the window has its 13, while later it keeps the 14 it reached by zooming in.
    struct Case {
        const char *name;
        QVariant stored;
        double shownAtLaunch;
        Step afterZoomIn;
        double shownWhenStoredAgain;
        Step afterZoomOut;
    };
    // Take the value 100: the window shows 30, zooming in cannot go further, so nothing is written
    // and 100 stays stored; zooming out steps from the shown 30 and stores 29. At the other end,
    // 8.5 is shown as 9, zooming in stores 10, and after 8.5 is stored again zooming out leaves it
    // there.
    const Case cases[] = {
        {"below zero", -5.0, 9, {10.0, 10}, 9, {-5.0, 9}},
        {"zero", 0.0, 9, {10.0, 10}, 9, {0.0, 9}},
        {"just below nine", 8.5, 9, {10.0, 10}, 9, {8.5, 9}},
        {"within the range", 13.0, 13, {14.0, 14}, 13, {12.0, 12}},
        {"a hundred", 100.0, 30, {100.0, 30}, 30, {29.0, 29}},
        {"far too large", 100000.0, 30, {100000.0, 30}, 30, {29.0, 29}},
        // A text is no size: the windows keep theirs, and the step starts from 13.
        {"no number", QStringLiteral("large"), 13, {14.0, 14}, 14, {12.0, 12}},
        {"not a number", QStringLiteral("nan"), 13, {14.0, 14}, 14, {12.0, 12}},
    };
    // Goes by the key's plain name to get the value as stored, before it is read as a size. The
    // typed read used in the test above would hide the difference between what is stored and what
    // is shown.
    const auto stored = [] { return UserDefaults::standard().storedValue(SettingsKeys::fontSize.string()); };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The odd value goes in through the callback so that it is in place before `launch()`
        // builds the first window. The key's plain name is needed because a text could not be
        // stored under the typed key.
        ScriptedApplication application(
            [&] { UserDefaults::standard().setValue(SettingsKeys::fontSize.string(), testCase.stored); });
        application.launch();
        MainWindowFrame *frame = application.window(0)->frame();
        waitUntilActive(frame);
        EXPECT_DOUBLE_EQ(application.view(0)->tableViewFontSize(), testCase.shownAtLaunch);

        application.press(frame, "zoomIn:");
        EXPECT_EQ(stored(), testCase.afterZoomIn.stored);
        EXPECT_DOUBLE_EQ(application.view(0)->tableViewFontSize(), testCase.afterZoomIn.shown);

        // Stored again while the window is open, a size reaches the window the same way.
        UserDefaults::standard().setValue(SettingsKeys::fontSize.string(), testCase.stored);
        EXPECT_DOUBLE_EQ(application.view(0)->tableViewFontSize(), testCase.shownWhenStoredAgain);
        application.press(frame, "zoomOut:");
        EXPECT_EQ(stored(), testCase.afterZoomOut.stored);
        EXPECT_DOUBLE_EQ(application.view(0)->tableViewFontSize(), testCase.afterZoomOut.shown);
    }
    // The last case leaves 12 in the store. Removing it keeps this test from handing a font size
    // on to whatever reads the setting next.
    UserDefaults::standard().removeValue(SettingsKeys::fontSize.string());
}

TEST(AppWindowsTest, TheViewMenusAlwaysOnTopItemWritesTheSettingAndFollowsIt)
{
    ScriptedApplication application;
    // Stored before the launch, so both the item's check mark and the window's level have to come
    // from the setting and not from a change signal.
    UserDefaults::standard().setValue(SettingsKeys::alwaysOnTop, true);
    application.launch();
    MainWindowFrame *frame = application.window(0)->frame();
    QAction *item = application.app->mainMenu()->action(QStringLiteral("toggleAlwaysOnTop:"));
    ASSERT_NE(item, nullptr);
    QMenu *menu = menuHolding(frame, item);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->menuAction()->text(), L10n::menuView());
    EXPECT_TRUE(item->isCheckable());
    EXPECT_TRUE(item->isChecked()) << "the item shows the stored setting at launch";
    EXPECT_TRUE(WindowLevel::isFloating(frame));

    // Chosen from the menu, the item writes the setting, which every window follows.
    application.app->openNewWindow();
    ScriptedMainWindows::settle();
    menu->popup(frame->mapToGlobal(QPoint(0, 0)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    // Return triggers the menu's active item, so the item is made active first. Going through the
    // popup tests the user's path, in which Qt flips the check mark itself before the application
    // reacts.
    menu->setActiveAction(item);
    EXPECT_FALSE(saveScreenshot(menu->grab().toImage(), QStringLiteral("view-menu-always-on-top")).isEmpty());
    QTest::keyClick(menu, Qt::Key_Return);
    ScriptedMainWindows::settle();
    EXPECT_FALSE(UserDefaults::standard().value(SettingsKeys::alwaysOnTop));
    EXPECT_FALSE(item->isChecked());
    EXPECT_FALSE(WindowLevel::isFloating(application.window(0)));
    EXPECT_FALSE(WindowLevel::isFloating(application.window(1)));

    // A change made elsewhere (the settings file, another copy) shows in the item.
    UserDefaults::standard().setValue(SettingsKeys::alwaysOnTop, true);
    ScriptedMainWindows::settle();
    EXPECT_TRUE(item->isChecked());
    EXPECT_TRUE(WindowLevel::isFloating(application.window(1)));
}

TEST(AppWindowsTest, EditCopyCopiesTheActiveWindowsSelectedRowsAndIsEnabledOnlyWithASelection)
{
    ScriptedApplication application;
    application.launch();
    application.windows.connect(application.view(0), ScriptedMainWindows::makeLive(QStringLiteral("lv100000001")));
    // The three texts are told apart by content only, as `receiveComment` gives them the same
    // number and user.
    for (const char *comment : {"一", "二", "三"})
        receiveComment(application, 0, QString::fromUtf8(comment));
    MainWindowFrame *frame = application.window(0)->frame();
    waitUntilActive(frame);
    QAction *item = application.app->mainMenu()->action(QStringLiteral("copy:"));
    ASSERT_NE(item, nullptr);
    QMenu *menu = menuHolding(frame, item);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->menuAction()->text(), L10n::menuEdit());
    EXPECT_TRUE(item->shortcuts().contains(QKeySequence(QKeySequence::Copy)));
    EXPECT_FALSE(item->isEnabled()) << "no row is selected";

    ClickTableView *table = application.view(0)->tableView();
    // Rows are counted from the end, since other rows may stand above the comments. The last three
    // are the ones just received, so `last - 2` is the first comment and `last` the third.
    const int last = table->model()->rowCount() - 1;
    TableClicks::click(table, last - 2, CommentTableColumn::comment);
    // Control adds to the selection instead of replacing it, which leaves the middle row out. The
    // copied text must then be the first and third comments with one line break between them,
    // proving that a gap is not filled.
    TableClicks::click(table, last, CommentTableColumn::comment, Qt::ControlModifier);
    ScriptedMainWindows::settle();
    EXPECT_TRUE(item->isEnabled());

    // With the focus away from the table and from any text field.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    // A button does nothing with the copy key itself, so the key has to reach the menu item. The
    // clipboard was set to a known text before, which rules out a pass on old contents.
    application.view(0)->speakButton()->setFocus();
    application.press(frame, "copy:");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("一\n三"));

    // A text field with the focus keeps the copy key for its own text.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    QLineEdit *field = application.view(0)->liveUrlTextField();
    field->setText(QStringLiteral("lv123"));
    field->selectAll();
    field->setFocus();
    // The key is sent to the field directly. Rows are still selected in the table at this moment,
    // so the menu item is enabled and the field has to win over it.
    QTest::keySequence(field, QKeySequence::Copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("lv123"));

    table->clearSelection();
    ScriptedMainWindows::settle();
    EXPECT_FALSE(item->isEnabled());

    // The item follows the window that is active now: a fresh one has no selection.
    TableClicks::click(table, last, CommentTableColumn::comment);
    ScriptedMainWindows::settle();
    // The item must be enabled just before the other window opens; only then does its being
    // disabled afterwards come from the change of window. The first window's selection is not
    // cleared in between.
    ASSERT_TRUE(item->isEnabled());
    application.app->openNewWindow();
    ScriptedMainWindows::settle();
    waitUntilActive(application.window(1)->frame());
    ScriptedMainWindows::settle();
    EXPECT_FALSE(item->isEnabled());
}

TEST(AppWindowsTest, EveryMenuAndItemHasItsOwnMnemonicInBothLanguages)
{
    ScriptedApplication application;
    application.launch();
    MainWindowFrame *frame = application.window(0)->frame();
    // Within the menu bar, and within each menu, no two share a letter.
    const auto expectOwnMnemonics = [](const QList<QAction *> &actions) {
        // Mnemonics are compared as key sequences such as Alt+T, not as characters, so "&t" and
        // "&T" count as the same letter. The list is new for each call: the same letter may be
        // used in two different menus.
        QList<QKeySequence> seen;
        for (const QAction *action : actions) {
            // A separator has no text and so no letter; without this the check for an empty
            // mnemonic would fail on it.
            if (action->isSeparator())
                continue;
            const QKeySequence mnemonic = QKeySequence::mnemonic(action->text());
            EXPECT_FALSE(mnemonic.isEmpty()) << action->text().toStdString();
            EXPECT_FALSE(seen.contains(mnemonic)) << action->text().toStdString();
            seen.append(mnemonic);
        }
    };
    expectOwnMnemonics(frame->menuBar()->actions());
    for (const QAction *title : frame->menuBar()->actions()) {
        SCOPED_TRACE(title->text().toStdString());
        ASSERT_TRUE(title->menu());
        expectOwnMnemonics(title->menu()->actions());
    }

    // Outside the menu, as the new-tab button's tip, the mark is not shown.
    EXPECT_EQ(MainMenu::withoutMnemonic(QStringLiteral("New &Tab")), QStringLiteral("New Tab"));
    // In Japanese texts the letter is not part of the word but stands after it in brackets, so the
    // brackets go too, even when an ellipsis follows them.
    EXPECT_EQ(MainMenu::withoutMnemonic(QStringLiteral("新規タブ(&T)")), QStringLiteral("新規タブ"));
    EXPECT_EQ(MainMenu::withoutMnemonic(QStringLiteral("URLを開く(&O)…")), QStringLiteral("URLを開く…"));
    // A doubled mark is how Qt writes a real ampersand, so it becomes a single one and must not be
    // taken for a mnemonic.
    EXPECT_EQ(MainMenu::withoutMnemonic(QStringLiteral("Tom && Jerry")), QStringLiteral("Tom & Jerry"));
    EXPECT_EQ(frame->findChild<QToolButton *>()->toolTip(), MainMenu::withoutMnemonic(L10n::menuNewTab()));
    EXPECT_FALSE(frame->findChild<QToolButton *>()->toolTip().contains(QLatin1Char('&')));

    // Here the texts are read straight from each language's strings, with no menu around them. So
    // this checks that a letter is there, while the check for two items sharing one is made on the
    // built menus above.
    for (const QString &language : LocalizedStrings::availableLanguages()) {
        SCOPED_TRACE(language.toStdString());
        const LocalizedStrings strings = LocalizedStrings::load(language);
        for (const QString &key : strings.keys()) {
            if (key.startsWith(QStringLiteral("menu_"))) {
                EXPECT_FALSE(QKeySequence::mnemonic(strings.text(key)).isEmpty()) << key.toStdString();
            }
        }
    }
}

TEST(AppWindowsTest, ClosingInactiveWindowsKeepsConnectedAndConnectingOnesAndEndsWhenNoneIsLeft)
{
    ScriptedApplication application;
    application.launch();
    application.app->openNewWindow();
    application.app->openNewWindow();
    application.app->openNewTab(false);
    ScriptedMainWindows::settle();
    // Kept as pointers, because the indices change when windows close: the connecting window is
    // controller 2 now and controller 1 after the idle window and the idle tab are gone.
    MainWindowController *connected = application.controller(0);
    MainWindowController *connecting = application.controller(2);
    application.windows.connect(application.view(0), ScriptedMainWindows::makeLive(QStringLiteral("lv100000001")));
    application.windows.startConnecting(application.view(2));

    application.app->closeInactiveWindows();
    ScriptedMainWindows::settle();
    ASSERT_EQ(application.windowCount(), 2u);
    EXPECT_EQ(application.controller(0), connected);
    EXPECT_EQ(application.controller(1), connecting);
    // The windows that stay must not have been told to disconnect, either. Surviving the call
    // while losing the connection would be no use to the user.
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
    // Nothing is left after the second call, so the application ends here. The first call left two
    // windows and had to leave the count at 0.
    EXPECT_EQ(application.terminateCount, 1);
}

TEST(AppWindowsTest, AClosedProgramIsLeftAloneByTheBrowserForTwoMinutes)
{
    ScriptedApplication application;
    application.launch();
    application.windows.connect(application.view(0), ScriptedMainWindows::makeLive(QStringLiteral("lv100000001")));
    // A second window keeps the application from ending when the first one closes.
    application.app->openNewWindow();
    ScriptedMainWindows::settle();
    MainWindowController *closing = application.controller(0);
    closing->close();
    // Closed twice before the event loop turns, as can happen with two quick requests. The second
    // call must neither close another window nor add the program to the ignore list again, which
    // the two counts below check.
    closing->close();
    ScriptedMainWindows::settle();
    EXPECT_EQ(application.windowCount(), 1u);
    EXPECT_EQ(application.ignoreLiveRegistry->ignoreLives().size(), 1);
    // The registry follows the test's clock, so no real time passes. After 119,900 ms the program
    // is still ignored; 100 ms more make 120,000 ms, exactly two minutes, and at that very moment
    // it no longer is.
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
    // Started by hand, so that there is a running manager to be stopped later. Its state is
    // asserted before the switch, or the last check could pass without anything having been
    // stopped.
    a->speechManager()->startManager();
    ScriptedMainWindows::settle();
    ASSERT_TRUE(a->speechManager()->isStarted());

    // What B's content reports once it has applied its switched-on speak button.
    b->speakButton()->setChecked(true);
    // The report is made by hand and no `settle()` follows, which lets the test look between the
    // two steps: the other buttons go off during this call, while the running manager stops only
    // when the event loop turns.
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
    // Only a report of `true` may touch the other windows. Reacting to `false` in the same way
    // would switch off the button just set in the first one.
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
    // The program to be clicked must sit in a hidden tab of a frame that is not in front. The
    // click then has two things to do, choosing the tab and raising the frame, and both are
    // checked.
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
    // This number is the beginning of the first window's program number, one digit short. It must
    // match nothing, so programs have to be compared as a whole and not by how they start.
    application.presenter.click(QStringLiteral("lv10000000"));
    ScriptedMainWindows::settle();
    EXPECT_TRUE(separate->isActiveWindow());
    EXPECT_EQ(frame->currentPage(), application.window(0));
    EXPECT_EQ(frame->pages(), QList<MainWindow *>{application.window(0)});
}

// Another launch on the same settings was handed over to this program.
TEST(AppWindowsTest, ARelaunchBringsTheFrontMostWindowForwardOrOpensOneWhenNoneIsLeft)
{
    ScriptedApplication application;
    // Comes before `launch()`, when having no window is normal and not a sign that one must be
    // opened. Opening one here would leave two after the launch.
    application.app->handleRelaunch();
    EXPECT_EQ(application.windowCount(), 0u) << "the launch opens its own first window";
    application.launch();
    ASSERT_EQ(application.windowCount(), 1u);

    application.app->openNewWindow();
    ScriptedMainWindows::settle();
    waitUntilActive(application.window(0)->frame());
    // Both windows are made active in turn to fix their order: window 1 was in front last. It is
    // also not the first window, so the two possible answers differ.
    waitUntilActive(application.window(1)->frame());
    // The user went over to the preferences: no main window is key.
    application.app->openPreferences();
    PreferenceWindow *preferences = PreferenceWindowController::shared().window();
    ASSERT_TRUE(QTest::qWaitForWindowActive(preferences));
    // With the preferences key, the active controller is the first window's. The relaunch
    // therefore cannot rely on it to find the window that was last in front.
    ASSERT_EQ(application.app->activeMainWindowController(), application.controller(0));

    application.app->handleRelaunch();
    ScriptedMainWindows::settle();
    EXPECT_TRUE(QTest::qWaitForWindowActive(application.window(1)->frame())) << "not the window last in front";
    EXPECT_EQ(application.windowCount(), 2u);
    preferences->close();

    // The last window closes, and a relaunch comes before the application has ended.
    application.controller(1)->close();
    // Closed from the highest index down, so index 0 means the same window whether or not the
    // first close has already shortened the list. No `settle()` may come before the relaunch, as
    // the ending of the application has to be still pending then.
    application.controller(0)->close();
    application.app->handleRelaunch();
    ScriptedMainWindows::settle();
    ASSERT_EQ(application.windowCount(), 1u);
    EXPECT_TRUE(application.window(0)->frame()->isVisible());
    // The relaunch opened a window while the end was pending, so the application has to go on;
    // ending now would take the new window away from the user.
    EXPECT_EQ(application.terminateCount, 0);
}

} // namespace

TEST(AppWindowsTest, ANoticeIsToldOnceInTheActiveWindowAndWaitsForTheFirstWindowWhenNoneIsOpen)
{
    ScriptedApplication application;
    // Posted while no window exists, so the notice has to be held until one can show it.
    // `shared()` outlives a single test, which is why the keys carry this test's own names.
    UserNotices::shared().post(QStringLiteral("app-windows-before-launch"), QStringLiteral("kept aside"));
    application.launch();
    EXPECT_EQ(MainViewHarness::rowTexts(*application.view(0)).count(QStringLiteral("kept aside")), 1);

    application.app->openNewWindow();
    ScriptedMainWindows::settle();
    application.activate(1);
    UserNotices::shared().post(QStringLiteral("app-windows-after-launch"), QStringLiteral("could not write"));
    // Same key and same text as the line before: the second post must add no row. The count of 1
    // below fails both for a lost notice and for a repeated one.
    UserNotices::shared().post(QStringLiteral("app-windows-after-launch"), QStringLiteral("could not write"));
    ScriptedMainWindows::settle();
    EXPECT_EQ(MainViewHarness::rowTexts(*application.view(1)).count(QStringLiteral("could not write")), 1);
    EXPECT_EQ(MainViewHarness::rowTexts(*application.view(0)).count(QStringLiteral("could not write")), 0);
    // The notice held back before the launch was used up by the first window; a window opened
    // later must not tell it again.
    EXPECT_EQ(MainViewHarness::rowTexts(*application.view(1)).count(QStringLiteral("kept aside")), 0);
}
