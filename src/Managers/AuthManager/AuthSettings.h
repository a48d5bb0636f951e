#pragma once

#include <QString>
#include <QVariantMap>

// Settings of the account that are not hosts (the hosts are ServiceHosts keys:
// serviceOAuthKey, makerWebKey, makerCallbackKey).
namespace AuthSettings {

// The OAuth client id sent to the authorization page.
inline constexpr char clientIdKey[] = "OAuthClientId";
// Debug only: the access token that the hidden "expire token" action puts in
// place of the real one. The built-in value is synthetic and never valid.
inline constexpr char debugExpiredAccessTokenKey[] = "DebugExpiredAccessToken";

QVariantMap defaults();

// The configured value, or the built-in one when unset or empty.
QString clientId();
QString debugExpiredAccessToken();

} // namespace AuthSettings
