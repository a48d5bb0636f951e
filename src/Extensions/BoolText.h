#pragma once

#include <QString>

// A flag as log lines and diagnostics write it.
inline QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}
