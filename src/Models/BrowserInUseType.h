#pragma once

#include <QString>
#include <optional>

// The browser whose current tab is read, stored as its raw value under the
// setting "BrowserInUse".
enum class BrowserInUseType : int {
    chrome = 1001,
    safari = 1002,
};

namespace BrowserInUseTypeInfo {
// Any value other than 1001 and 1002 names no browser.
std::optional<BrowserInUseType> fromRaw(int raw);
int raw(BrowserInUseType browser);
// The case name: "chrome" or "safari".
QString name(BrowserInUseType browser);
} // namespace BrowserInUseTypeInfo
