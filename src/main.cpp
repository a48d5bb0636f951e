#include "AppDelegate.h"
#include "BuildConfig.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char *argv[])
{
    AppDelegate::prepareBeforeApplication();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral(MIVOLTA_APPLICATION_NAME));
    QApplication::setOrganizationDomain(QStringLiteral("mivolta.jp"));
    QApplication::setApplicationVersion(QStringLiteral(MIVOLTA_VERSION));
    QApplication::setQuitOnLastWindowClosed(false);

    AppDelegate delegate;
    QTimer::singleShot(0, &delegate, &AppDelegate::applicationDidFinishLaunching);
    return app.exec();
}
