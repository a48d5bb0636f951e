/*
 * Registers the settings' defaults and removes stored values for those keys, both on construction
 * and on destruction, so values left by an earlier run do not leak in.
 */
#include "RegisteredDefaults.h"

#include "Infrastructures/SettingsKeys.h"
#include "Infrastructures/UserDefaults.h"

RegisteredDefaults::RegisteredDefaults()
{
    UserDefaults::standard().registerDefaults(SettingsKeys::registeredDefaults());
    removeStoredValues();
}

RegisteredDefaults::~RegisteredDefaults()
{
    removeStoredValues();
}

void RegisteredDefaults::removeStoredValues()
{
    QStringList keys = SettingsKeys::registeredDefaults().keys();
    // The mute lists are named explicitly so that they are cleared whether or not they have
    // registered defaults.
    keys << SettingsKeys::muteUserIds.string() << SettingsKeys::muteWords.string();
    for (const QString &key : std::as_const(keys))
        UserDefaults::standard().removeValue(key);
}
