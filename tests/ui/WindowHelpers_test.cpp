// The window helpers of the shell, on real windows under the offscreen platform.

#include "EventLoopWait.h"
#include "Extensions/Views/FrameAutosave.h"
#include "Extensions/Views/MovableByBackground.h"
#include "Extensions/Views/WebPageOpener.h"
#include "Extensions/Views/WindowCascade.h"
#include "Extensions/Views/WindowLevel.h"
#include "Infrastructures/UserDefaults.h"
#include "LogCapture.h"

#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>
#include <gtest/gtest.h>
#include <memory>

namespace {

TEST(WindowLevelTest, TogglingTheFloatingLevelKeepsAShownWindowShown)
{
    // The label is a plain child, so its own window() is this widget. Setting the level through
    // one and reading it through the other shows that both resolve to the same top-level window.
    QWidget window;
    auto *child = new QLabel(QStringLiteral("content"), &window);
    window.resize(300, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // Through a child, as a page of a window asks for its window.
    WindowLevel::setFloating(child, true);
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(WindowLevel::isFloating(&window));
    // QWidget hides a shown window when its flags are changed through setWindowFlags, so the flag
    // alone proves too little; the window must also be visible again.
    EXPECT_TRUE(window.isVisible());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    WindowLevel::setFloating(&window, false);
    EXPECT_FALSE(WindowLevel::isFloating(child));
    EXPECT_TRUE(window.isVisible());

    // A hidden window takes the level without being shown.
    QWidget hidden;
    WindowLevel::setFloating(&hidden, true);
    EXPECT_TRUE(WindowLevel::isFloating(&hidden));
    EXPECT_FALSE(hidden.isVisible());
    // Nothing is expected here beyond returning: a null widget must not crash the call.
    WindowLevel::setFloating(nullptr, true);
}

TEST(MovableByBackgroundTest, APressOnTheBackgroundMovesTheWindowAndControlsKeepTheirPresses)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    // The margin leaves a strip 20 pixels wide that no child covers, so the press at (5, 5) below
    // lands on the window itself.
    layout->setContentsMargins(20, 20, 20, 20);
    auto *label = new QLabel(QStringLiteral("title"));
    auto *button = new QPushButton(QStringLiteral("Connect"));
    layout->addWidget(label);
    layout->addWidget(button);
    window.resize(300, 200);

    MovableByBackground *movable = MovableByBackground::install(label);
    ASSERT_NE(movable, nullptr);
    // Installing through the label and then through the window gives the same object, so a window
    // has one mover however often it is asked for.
    EXPECT_EQ(MovableByBackground::install(&window), movable);
    QList<QWindow *> moved;
    // The recorder stands in for the platform's window move, so each request can be counted and
    // its window handle checked.
    movable->setSystemMove([&moved](QWindow *handle) {
        moved << handle;
        return true;
    });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QSignalSpy buttonPressed(button, &QPushButton::pressed);
    // Filled only after the window is shown, because the layout has then given the label and the
    // button the sizes from which the centres are taken.
    const struct {
        const char *where;
        QWidget *widget;
        Qt::MouseButton button;
        QPoint position;
        bool moves;
    } presses[] = {
        {"label", label, Qt::LeftButton, label->rect().center(), true},
        {"margin", &window, Qt::LeftButton, QPoint(5, 5), true},
        {"button", button, Qt::LeftButton, button->rect().center(), false},
        {"label, right button", label, Qt::RightButton, label->rect().center(), false},
    };
    for (const auto &press : presses) {
        SCOPED_TRACE(press.where);
        moved.clear();
        QTest::mousePress(press.widget, press.button, Qt::NoModifier, press.position);
        QTest::mouseRelease(press.widget, press.button, Qt::NoModifier, press.position);
        EXPECT_EQ(moved.size(), press.moves ? 1 : 0);
        if (press.moves) {
            // value(0) yields a null pointer on an empty list, so a move that never came fails the
            // comparison instead of reading out of range.
            EXPECT_EQ(moved.value(0), window.windowHandle());
        }
    }
    // Of the four presses only the one in the "button" row lands on the button, and it must still
    // arrive there as a normal press.
    EXPECT_EQ(buttonPressed.count(), 1);
}

class WindowCascadeTest : public ::testing::Test
{
protected:
    std::unique_ptr<QWidget> newWindow()
    {
        // The size matters to the screen edge test, which subtracts 200 and 150 from the edges.
        // The window is never shown.
        auto window = std::make_unique<QWidget>();
        window->resize(200, 150);
        return window;
    }
};

TEST_F(WindowCascadeTest, ANullPointLeavesTheWindowAndEveryCascadeShiftsByATitleBar)
{
    auto first = newWindow();
    first->move(120, 140);
    const int shift = WindowCascade::titleBarHeight(first.get());
    // With a shift of zero the positions below would match even if nothing cascaded.
    ASSERT_GT(shift, 0);

    // QPoint() is the null point (0, 0), which asks only for the next position. With a shift of
    // 30, the window stays at (120, 140) and the result is (150, 170).
    const QPoint next = WindowCascade::cascadeTopLeft(first.get(), QPoint());
    EXPECT_EQ(first->pos(), QPoint(120, 140));
    EXPECT_EQ(next, QPoint(120 + shift, 140 + shift));

    auto second = newWindow();
    // A point that is not null moves the window there first, and the result is counted from that
    // new place. Passing each result to the next call builds the cascade.
    const QPoint third = WindowCascade::cascadeTopLeft(second.get(), next);
    EXPECT_EQ(second->pos(), next);
    EXPECT_EQ(third, next + QPoint(shift, shift));
}

TEST_F(WindowCascadeTest, AWindowCascadedPastTheScreenEdgeStaysOnTheScreen)
{
    auto window = newWindow();
    const QRect available = window->screen()->availableGeometry();
    const QPoint next = WindowCascade::cascadeTopLeft(window.get(), available.bottomRight());
    // QRect::right() is left + width - 1, hence the + 1. On an available area of 800 by 800 at the
    // origin, the request is (799, 799) and the window ends at (600, 650), flush with both edges.
    EXPECT_EQ(window->pos(), QPoint(available.right() + 1 - 200, available.bottom() + 1 - 150));
    const int shift = WindowCascade::titleBarHeight(window.get());
    // The next point follows from where the window really ended up, not from the point that was
    // asked for.
    EXPECT_EQ(next, window->pos() + QPoint(shift, shift));
}

class FrameAutosaveTest : public ::testing::Test
{
protected:
    // Each test gets its own fixture and so its own directory, which is removed with it; no saved
    // frame leaks from one test to another.
    QTemporaryDir directory;
    QString settingsFile() const { return directory.filePath(QStringLiteral("defaults.ini")); }
};

TEST_F(FrameAutosaveTest, AFrameSavedUnderANameComesBackInTheNextWindowOfThatName)
{
    // Differs from every starting geometry used below, so a window can only have it by being moved
    // there or by restoring it.
    const QRect moved(160, 130, 420, 310);
    {
        // Declared before the windows that are given its address, so it is destroyed after them.
        UserDefaults defaults(settingsFile());
        QWidget window;
        window.setGeometry(100, 100, 300, 200);
        ASSERT_TRUE(FrameAutosave::setFrameAutosaveName(&window, QStringLiteral("MainWindow"), &defaults));
        EXPECT_EQ(FrameAutosave::frameAutosaveName(&window), QStringLiteral("MainWindow"));
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.setGeometry(moved);
        ASSERT_TRUE(waitUntil([&] { return window.geometry() == moved; }));

        // Another window of the same name neither takes nor overwrites the frame.
        QWidget other;
        other.setGeometry(10, 10, 100, 100);
        EXPECT_FALSE(FrameAutosave::setFrameAutosaveName(&other, QStringLiteral("MainWindow"), &defaults));
        EXPECT_EQ(other.geometry(), QRect(10, 10, 100, 100));
        EXPECT_TRUE(FrameAutosave::frameAutosaveName(&other).isEmpty());
        // Comes before the second UserDefaults is opened on the same path, which has to find the
        // frame in the file.
        defaults.sync();
    }

    // Read from the file again, once the first window is gone.
    UserDefaults defaults(settingsFile());
    QWidget window;
    window.setGeometry(0, 0, 250, 180);
    // The name was refused to a second window while the first one lived; it is free again now that
    // the first is destroyed. The frame is applied within this call, before any show.
    ASSERT_TRUE(FrameAutosave::setFrameAutosaveName(&window, QStringLiteral("MainWindow"), &defaults));
    EXPECT_EQ(window.geometry(), moved);

    // A name with nothing saved leaves the window as it is.
    QWidget fresh;
    fresh.setGeometry(30, 40, 200, 100);
    ASSERT_TRUE(FrameAutosave::setFrameAutosaveName(&fresh, QStringLiteral("UserWindow"), &defaults));
    EXPECT_EQ(fresh.geometry(), QRect(30, 40, 200, 100));
    // An empty name is refused.
    EXPECT_FALSE(FrameAutosave::setFrameAutosaveName(&fresh, QString(), &defaults));
}

class WebPageOpenerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // setOpener hands back the opener it replaces. TearDown must put that one back, since this
        // lambda captures the fixture and would dangle after the test.
        previous = WebPageOpener::setOpener([this](const QUrl &url) {
            opened << url;
            return true;
        });
    }
    void TearDown() override { WebPageOpener::setOpener(previous); }

    QList<QUrl> opened;
    WebPageOpener::Opener previous;
};

TEST_F(WebPageOpenerTest, OnlyHttpAndHttpsPagesOpen)
{
    // The scheme alone does not decide: "http:no-host" is refused for lack of a host. Upper case
    // passes because QUrl lowers the scheme, and the relative addresses have no scheme at all.
    const struct {
        const char *address;
        bool opens;
    } cases[] = {
        {"https://live.example.test/watch/lv1", true},
        {"http://example.test/user/12345", true},
        {"HTTPS://Example.test/", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"relative/page.html", false},
        {"/absolute/path", false},
        {"//example.test/no-scheme", false},
        {"http:no-host", false},
        {"mailto:someone@example.test", false},
        {"ftp://example.test/file", false},
        {"", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address);
        opened.clear();
        const QUrl url(QString::fromUtf8(c.address));
        EXPECT_EQ(WebPageOpener::openUrl(url), c.opens);
        // Comparing whole lists checks that an accepted page is opened exactly once with its URL
        // unchanged, and that a refused one never reaches the opener.
        EXPECT_EQ(opened, c.opens ? QList<QUrl>{url} : QList<QUrl>{});
    }
}

TEST_F(WebPageOpenerTest, ARefusedAddressIsLoggedByItsSchemeOnly)
{
    LogCapture log;
    EXPECT_FALSE(WebPageOpener::openUrl(QUrl(QStringLiteral("javascript:steal('secret')"))));
    // The expected text closes right after the scheme, so the script part of the address, which
    // could hold private data, has no place in it.
    EXPECT_TRUE(log.contains(Logger::Level::error,
                             QStringLiteral("Refused to open an address that is not an http or https page "
                                            "(scheme \"javascript\").")));
    EXPECT_TRUE(opened.isEmpty());
}

} // namespace
