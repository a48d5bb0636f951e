// Following the browser's tab on a real X server while another program has
// the keyboard, as the browser has it when the user switches its tabs: the
// program's window comes in front of that program, and what the user types
// goes on reaching the other program, not the comment field.

#include "ScriptedApplication.h"

#include "DesktopTools.h"
#include "EventLoopWait.h"
#include "KeyboardHoldingProgram.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const QString watchPage1 = QStringLiteral("https://live.example.jp/watch/lv100000001");

bool isInFrontOf(quint64 window, quint64 other)
{
    const QList<quint64> stack = DesktopTools::windowsFrontToBack();
    return stack.contains(window) && stack.contains(other) && stack.indexOf(window) < stack.indexOf(other);
}

// The next poll of the observer finds `address` in the browser's tab; once
// it has been dealt with, whatever the application asked of the X server
// has been done.
void report(ScriptedApplication &application, const QString &address)
{
    application.windows.scheduler->advance(BrowserUrlObserver::Options{}.intervalSeconds);
    ASSERT_EQ(application.browser->pendingCount(), 1);
    application.browser->answer(address);
    ScriptedMainWindows::settle();
    QGuiApplication::sync();
}

TEST(BrowserFollowKeyboardTest, TheWindowComesInFrontOnceAndTheOtherProgramKeepsTheKeyboard)
{
    ScriptedApplication application([] {
        UserDefaults::standard().setValue(SettingsKeys::enableBrowserUrlObservation, true);
        UserDefaults::standard().setValue(SettingsKeys::enableBrowserTabSelectionSync, true);
    });
    application.launch();
    application.app->openNewTab(true);
    ScriptedMainWindows::settle();
    application.windows.connect(application.view(0), ScriptedMainWindows::makeLive(QStringLiteral("lv100000001")));
    application.windows.connect(application.view(1), ScriptedMainWindows::makeLive(QStringLiteral("lv100000002")));
    MainWindowFrame *frame = application.window(0)->frame();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    // The user wrote in the second tab's comment field, then went over to
    // the browser, whose window covers the application's.
    frame->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == frame; }));
    QLineEdit *commentField = application.view(1)->commentTextField();
    QTest::mouseClick(commentField, Qt::LeftButton);
    ASSERT_EQ(QApplication::focusWidget(), commentField);
    KeyboardHoldingProgram browser(QStringLiteral("The browser"), QStringLiteral("500x400+0+0"));
    ASSERT_TRUE(browser.isShown()) << "no other program took the keyboard";
    const quint64 frameWindow = frame->winId();
    ASSERT_TRUE(pollUntil([&] { return isInFrontOf(browser.window(), frameWindow); }, 20, 5000));
    // On the way the pointer crosses the part of the application's window
    // that the browser leaves uncovered: the application has heard of the
    // desktop's latest doings, so the X server would give it the keyboard
    // if it asked.
    const QPoint uncovered = frame->geometry().bottomRight() - QPoint(40, 40);
    ASSERT_TRUE(DesktopTools::xdotool({QStringLiteral("mousemove"), QString::number(uncovered.x()),
                                       QString::number(uncovered.y())}));
    ASSERT_TRUE(waitUntil([&] { return frame->underMouse(); })) << "the pointer never reached the window";

    // The browser's tab switches to the first tab's program.
    report(application, watchPage1);
    EXPECT_TRUE(isInFrontOf(frameWindow, browser.window())) << "the window stayed behind the browser";
    EXPECT_EQ(frame->currentPage(), application.window(0));
    EXPECT_EQ(DesktopTools::run(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")}),
              QString::number(browser.window()));
    EXPECT_EQ(QApplication::activeWindow(), nullptr);

    // The user types on in the browser.
    ASSERT_TRUE(DesktopTools::xdotool({QStringLiteral("type"), QStringLiteral("hello")}));
    ASSERT_TRUE(DesktopTools::xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    const auto posted = [&application] {
        return !application.session(0)->posts.isEmpty() || !application.session(1)->posts.isEmpty();
    };
    ASSERT_TRUE(pollUntil([&] { return browser.pressedKeys().contains(QStringLiteral("Return")) || posted(); }, 20, 5000))
        << "the keys reached no one";
    EXPECT_EQ(browser.pressedKeys(), (QStringList{"h", "e", "l", "l", "o", "Return"}));
    ScriptedMainWindows::settle();
    for (std::size_t index : {0u, 1u}) {
        EXPECT_TRUE(application.view(index)->commentTextField()->text().isEmpty()) << index;
        EXPECT_TRUE(application.session(index)->posts.isEmpty()) << index;
    }

    // The user brings the browser's window back in front; its tab stays on
    // the program, and the window is left behind it.
    ASSERT_TRUE(DesktopTools::xdotool({QStringLiteral("windowraise"), QString::number(browser.window())}));
    ASSERT_TRUE(pollUntil([&] { return isInFrontOf(browser.window(), frameWindow); }, 20, 5000));
    report(application, watchPage1);
    report(application, watchPage1);
    EXPECT_TRUE(isInFrontOf(browser.window(), frameWindow)) << "a later poll brought the window forward again";
}

} // namespace
