#pragma once

#include <QString>
#include <QUrl>
#include <QVariantMap>

class UserDefaults;

// Every outside host the program talks to is a user-defaults setting, so a
// test (or a user behind a proxy) can point it elsewhere. Each value is an
// origin such as "https://api.example.jp" with no trailing slash.
namespace ServiceHosts {

// Settings keys.
inline constexpr char serviceApiKey[] = "ServiceApiHost";        // REST API
inline constexpr char serviceOAuthKey[] = "ServiceOAuthHost";    // sign-in page, user info
inline constexpr char serviceLiveKey[] = "ServiceLiveHost";      // watch pages
inline constexpr char serviceImageKey[] = "ServiceImageHost";    // user icons, gift images
inline constexpr char serviceAdKey[] = "ServiceAdHost";          // ad and gift pages
inline constexpr char serviceMainWebKey[] = "ServiceMainWebHost"; // user pages
inline constexpr char makerWebKey[] = "MakerWebHost";            // token refresh
inline constexpr char makerCallbackKey[] = "MakerCallbackHost";  // sign-in callback page
inline constexpr char rankingSiteKey[] = "RankingSiteHost";      // live ranking pages
inline constexpr char speechEngineKey[] = "SpeechEngineBaseUrl"; // local speech engine
inline constexpr char speechEngineWebSiteKey[] = "SpeechEngineWebSite"; // the engine's home page
inline constexpr char browserDebuggingPortKey[] = "BrowserDebuggingPort";

// Built-in values of the keys above.
QVariantMap defaults();

// The configured origin of a host key (the built-in value when unset).
QUrl origin(const char *key);

// origin(key) with `path` (starting with "/") appended.
QUrl url(const char *key, const QString &path);

// The host part of origin(key), e.g. "live.example.jp".
QString hostName(const char *key);

} // namespace ServiceHosts
