#include "AppDelegate.h"
#include "BuildConfig.h"

#include <QApplication>
#include <QTimer>

std::unique_ptr<AppDelegate> AppDelegate::startApplication()
{
    QApplication::setApplicationName(QStringLiteral(MIVOLTA_APPLICATION_NAME));
    QApplication::setOrganizationDomain(QStringLiteral("mivolta.jp"));
    QApplication::setApplicationVersion(QStringLiteral(MIVOLTA_VERSION));
    QApplication::setQuitOnLastWindowClosed(false);

    auto delegate = std::make_unique<AppDelegate>();
    QTimer::singleShot(0, delegate.get(), &AppDelegate::applicationDidFinishLaunching);
    return delegate;
}
