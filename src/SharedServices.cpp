/*
 * Creates the shared services once, in a fixed order, on the main thread.
 */
#include "SharedServices.h"

#include "Infrastructures/MainThread.h"
#include "Managers/AuthManager/AuthManager.h"
#include "Managers/HandleNameManager/HandleNameManager.h"
#include "Managers/NotificationPresenter/NotificationPresenter.h"
#include "Managers/RankingManager/RankingManager.h"

namespace SharedServices {

void prepare()
{
    MainThread::require("SharedServices::prepare");
    static bool prepared = false;
    if (prepared)
        return;
    // Set before the calls below: the first may run a local event loop, and a prepare() reached
    // from there must return at once.
    prepared = true;
    AuthManager::shared();
    HandleNameManager::shared();
    NotificationPresenter::shared();
    RankingManager::shared();
}

} // namespace SharedServices
