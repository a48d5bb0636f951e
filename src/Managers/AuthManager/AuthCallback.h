#pragma once

#include <QString>
#include <QUrl>
#include <optional>

// The end of a sign-in: the maker's callback page navigates to the
// application's own URL scheme with the token JSON in the query item
// "response", e.g. "mivolta:?response=%7B%22access_token%22...%7D".
namespace AuthCallback {

inline constexpr char scheme[] = "mivolta";

bool isCallbackUrl(const QUrl &url);

// The first "response" query item that has a value ("response=" counts, a
// bare "response" does not), percent-decoded; nothing without one.
std::optional<QString> responseValue(const QUrl &url);

// Whether a page at `source` may deliver the callback: only pages of the
// maker's callback host (scheme, host and port of the setting) may.
bool isTrustedSource(const QUrl &source);

} // namespace AuthCallback
