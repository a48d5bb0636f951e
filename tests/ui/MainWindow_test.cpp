// The application as it starts: real windows and services.

#include "AppDelegate.h"
#include "Controllers/MainWindowController/MainWindow.h"
#include "Controllers/MainWindowController/MainWindowController.h"
#include "Controllers/MainWindowController/MainWindowFrame.h"
#include "L10n.h"
#include "QtPrinters.h"
#include "RegisteredDefaults.h"

#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

TEST(MainWindowTest, StartsWithOneNewLiveWindowWithItsMenusAndQuitsWhenItCloses)
{
    RegisteredDefaults defaults;
    // As in main(): the application itself decides when to end, not Qt.
    QApplication::setQuitOnLastWindowClosed(false);
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    ASSERT_EQ(delegate.mainWindowControllers().size(), 1u);
    MainWindowFrame *frame = delegate.mainWindowControllers().front()->window()->frame();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    EXPECT_EQ(frame->windowTitle(), L10n::newLive());
    QStringList menus;
    for (const QAction *menu : frame->menuBar()->actions())
        menus << menu->text();
    EXPECT_EQ(menus, (QStringList{L10n::menuFile(), L10n::menuEdit(), L10n::menuView(), L10n::menuComment()}));
    EXPECT_TRUE(delegate.speakMenuItem()->isVisible());

    // Closing the last window ends the application's event loop, as it ends the program.
    QTimer::singleShot(0, frame, [frame] { frame->close(); });
    QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(1); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(delegate.mainWindowControllers().empty());
}

} // namespace
