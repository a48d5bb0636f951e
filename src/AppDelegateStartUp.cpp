#include "AppDelegate.h"
#include "ApplicationIcon.h"
#include "BuildConfig.h"

#include <QApplication>
#include <QTimer>

std::unique_ptr<AppDelegate> AppDelegate::startApplication()
{
    QApplication::setApplicationName(QStringLiteral(MIVOLTA_APPLICATION_NAME));
    QApplication::setOrganizationDomain(QStringLiteral("mivolta.jp"));
    QApplication::setApplicationVersion(QStringLiteral(MIVOLTA_VERSION));
    // Shells tie the windows to the installed desktop entry by this name.
    QApplication::setDesktopFileName(QStringLiteral(MIVOLTA_APPLICATION_ID));
    QApplication::setWindowIcon(ApplicationIcon::icon());
    QApplication::setQuitOnLastWindowClosed(false);

    auto delegate = std::make_unique<AppDelegate>();
    QTimer::singleShot(0, delegate.get(), &AppDelegate::applicationDidFinishLaunching);
    return delegate;
}
