#include "AppDelegate.h"
#include "Controllers/MainWindowController/MainWindowController.h"
#include "EventLoopWait.h"

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QTest>
#include <gtest/gtest.h>

namespace {

TEST(MainWindowTest, StartsWithOneWindowTitledMivoltaAndQuitsWhenItCloses)
{
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    ASSERT_EQ(delegate.mainWindowControllers().size(), 1u);
    QMainWindow *window = delegate.mainWindowControllers().front()->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Mivolta"));

    const QImage shot = window->grab().toImage();
    EXPECT_FALSE(shot.isNull());
    EXPECT_GE(shot.width(), 100);
    shot.save(QDir::temp().filePath(QStringLiteral("mivolta-main-window.png")));

    window->close();
    ASSERT_TRUE(waitUntil([&] { return delegate.mainWindowControllers().empty(); }, 2000));
}

} // namespace
