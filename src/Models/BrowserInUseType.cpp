/*
 * Converts the browser choice between its stored number, its enum case and its name.
 */
#include "BrowserInUseType.h"

namespace BrowserInUseTypeInfo {

std::optional<BrowserInUseType> fromRaw(int raw)
{
    // Known values are matched one by one because a plain cast would also accept 1003 and produce
    // a value with no case.
    switch (raw) {
    case int(BrowserInUseType::chrome):
        return BrowserInUseType::chrome;
    case int(BrowserInUseType::safari):
        return BrowserInUseType::safari;
    default:
        return std::nullopt;
    }
}

int raw(BrowserInUseType browser)
{
    return static_cast<int>(browser);
}

QString name(BrowserInUseType browser)
{
    switch (browser) {
    case BrowserInUseType::chrome:
        return QStringLiteral("chrome");
    case BrowserInUseType::safari:
        return QStringLiteral("safari");
    }
    return {};
}

} // namespace BrowserInUseTypeInfo
