#include "AppDelegate.h"
#include "Infrastructures/SingleInstance.h"
#include "Infrastructures/TerminationSignal.h"
#include "Infrastructures/UserDefaults.h"
#include "Managers/AuthManager/TokenStore.h"
#include "Managers/HandleNameManager/HandleNameManager.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    AppDelegate::prepareBeforeApplication();
    QApplication app(argc, argv);
    // Before anything reads a setting: a second launch leaves them to the running program.
    SingleInstance instance(UserDefaults::standardFolderPath());
    if (const std::optional<int> status = AppDelegate::claimSingleInstance(instance))
        return *status;
    const std::unique_ptr<AppDelegate> delegate = AppDelegate::startApplication();
    QObject::connect(&instance, &SingleInstance::relaunched, delegate.get(), &AppDelegate::handleRelaunch);
    // Logging out of the desktop, or `kill`, ends the program like its Quit command.
    TerminationSignal termination;
    QObject::connect(&termination, &TerminationSignal::received, delegate.get(), &AppDelegate::terminate);
    const int status = app.exec();
    // A sign-in, refresh or logout just before quitting must still reach the
    // keychain, or the next launch starts with the previous token.
    TokenStore::waitForPendingChanges(std::chrono::seconds(3));
    // Until its store closes, the handle names written this run sit in the
    // write-ahead log beside the file, and a copy of the file alone has none.
    HandleNameManager::shared().close();
    return status;
}
