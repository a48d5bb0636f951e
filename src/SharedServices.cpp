#include "SharedServices.h"

#include "Infrastructures/MainThread.h"
#include "Infrastructures/SettingsKeys.h"
#include "Infrastructures/UserDefaults.h"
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
    prepared = true;
    UserDefaults::standard().registerDefaults(SettingsKeys::registeredDefaults());
    AuthManager::shared();
    HandleNameManager::shared();
    RankingManager::shared();
    NotificationPresenter::shared();
}

} // namespace SharedServices
