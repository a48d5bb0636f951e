#pragma once

#include <QString>

// A user-defaults key and the type of the value it holds. Keys are named
// once, in SettingsKeys.h; UserDefaults reads and writes them typed.
template <typename T>
struct SettingsKey
{
    using Value = T;
    const char *name;

    QString string() const { return QString::fromLatin1(name); }
};
