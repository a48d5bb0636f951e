#include "AppDelegate.h"
#include "ApplicationIcon.h"
#include "BuildConfig.h"
#include "Infrastructures/TerminationSignal.h"
#include "Managers/AuthManager/TokenStore.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char *argv[])
{
    AppDelegate::prepareBeforeApplication();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral(MIVOLTA_APPLICATION_NAME));
    QApplication::setOrganizationDomain(QStringLiteral("mivolta.jp"));
    QApplication::setApplicationVersion(QStringLiteral(MIVOLTA_VERSION));
    QApplication::setDesktopFileName(QStringLiteral(MIVOLTA_APPLICATION_ID));
    QApplication::setWindowIcon(ApplicationIcon::icon());
    QApplication::setQuitOnLastWindowClosed(false);

    AppDelegate delegate;
    // Logging out of the desktop, or `kill`, ends the program like its Quit command.
    TerminationSignal termination;
    QObject::connect(&termination, &TerminationSignal::received, &delegate, &AppDelegate::terminate);
    QTimer::singleShot(0, &delegate, &AppDelegate::applicationDidFinishLaunching);
    const int status = app.exec();
    // A sign-in, refresh or logout just before quitting must still reach the
    // keychain, or the next launch starts with the previous token.
    TokenStore::waitForPendingChanges(std::chrono::seconds(3));
    return status;
}
