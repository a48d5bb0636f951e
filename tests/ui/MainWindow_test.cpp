#include "AppDelegate.h"
#include "Controllers/MainWindowController/MainWindowController.h"

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

TEST(MainWindowTest, StartsWithOneWindowTitledMivoltaAndQuitsWhenItCloses)
{
    // As in main(): the application itself decides when to end, not Qt.
    QApplication::setQuitOnLastWindowClosed(false);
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

    // Closing the last window ends the application's event loop, as it ends the program.
    QTimer::singleShot(0, window, [window] { window->close(); });
    QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(1); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(delegate.mainWindowControllers().empty());
}

} // namespace
