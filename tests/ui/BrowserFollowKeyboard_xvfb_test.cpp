// Following the browser's tab on a real X server while another program has
// the keyboard, as the browser has it when the user switches its tabs: the
// program's window comes in front of that program, and what the user types
// goes on reaching the other program, not the comment field.

#include "ScriptedApplication.h"

#include "DesktopTools.h"
#include "EventLoopWait.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const QString watchPage1 = QStringLiteral("https://live.example.jp/watch/lv100000001");

// Another program's window with the keyboard; it reports every key that
// reaches it (xev prints each event as it comes).
class KeyboardHoldingProgram
{
public:
    KeyboardHoldingProgram()
    {
        const QString title = QStringLiteral("The browser");
        m_program.start(QStringLiteral("xev"), {QStringLiteral("-name"), title, QStringLiteral("-geometry"),
                                                QStringLiteral("500x400+0+0")});
        m_shown = m_program.waitForStarted(5000)
                  && waitUntil([&] { return (m_window = DesktopTools::visibleWindow(QLatin1Char('^') + title + QLatin1Char('$'))) != 0; })
                  && DesktopTools::xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(m_window)})
                  && waitUntil([] { return QApplication::activeWindow() == nullptr; });
    }
    ~KeyboardHoldingProgram()
    {
        m_program.kill();
        m_program.waitForFinished();
    }

    bool isShown() const { return m_shown; }
    quint64 window() const { return m_window; }

    // The keys pressed in its window so far, by their key names.
    QStringList pressedKeys()
    {
        m_output += QString::fromLocal8Bit(m_program.readAllStandardOutput());
        static const QRegularExpression press(QStringLiteral("KeyPress event[^\\n]*\\n[^\\n]*\\n[^\\n]*keysym 0x[0-9a-f]+, (\\w+)\\)"));
        QStringList keys;
        for (QRegularExpressionMatchIterator it = press.globalMatch(m_output); it.hasNext();)
            keys << it.next().captured(1);
        return keys;
    }

private:
    QProcess m_program;
    quint64 m_window = 0;
    bool m_shown = false;
    QString m_output;
};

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
    KeyboardHoldingProgram browser;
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
