#pragma once

#include <QStringList>

// While it lives, the application's store has the registered defaults of the
// settings (as at start-up) and none of them, nor the mute lists, stored: a
// test starts as on a fresh install and leaves nothing behind.
class RegisteredDefaults
{
public:
    RegisteredDefaults();
    ~RegisteredDefaults();

private:
    static void removeStoredValues();
};
