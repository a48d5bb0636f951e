#include "AppDelegate.h"
#include "Managers/AuthManager/TokenStore.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    AppDelegate::prepareBeforeApplication();
    QApplication app(argc, argv);
    const std::unique_ptr<AppDelegate> delegate = AppDelegate::startApplication();
    const int status = app.exec();
    // A sign-in, refresh or logout just before quitting must still reach the
    // keychain, or the next launch starts with the previous token.
    TokenStore::waitForPendingChanges(std::chrono::seconds(3));
    return status;
}
