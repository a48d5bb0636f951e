/*
 * Resolves each outside host from the user's settings, with a built-in table behind them.
 * Addresses and host names are both derived from origin(), so a changed setting reaches them on
 * the next call.
 */
#include "ServiceHosts.h"

#include "UserDefaults.h"

namespace ServiceHosts {

QVariantMap defaults()
{
    return {
        {serviceApiKey, QStringLiteral("https://api.live2.example.jp")},
        {serviceOAuthKey, QStringLiteral("https://oauth.example.jp")},
        {serviceLiveKey, QStringLiteral("https://live.example.jp")},
        {serviceImageKey, QStringLiteral("https://secure-dcdn.example.jp")},
        {serviceAdKey, QStringLiteral("https://ad.example.jp")},
        {serviceMainWebKey, QStringLiteral("https://www.example.jp")},
        {makerWebKey, QStringLiteral("https://mivolta.example.jp")},
        {makerCallbackKey, QStringLiteral("https://mivolta.example.jp")},
        {rankingSiteKey, QStringLiteral("https://ranking.example.jp")},
        {speechEngineKey, QStringLiteral("http://127.0.0.1:50021")},
        {speechEngineWebSiteKey, QStringLiteral("https://voicevox.example.jp")},
        {browserDebuggingPortKey, 9222},
    };
}

QUrl origin(const char *key)
{
    // Trailing slashes are cut because url() appends paths that begin with one.
    QString text = UserDefaults::standard().stringValueOr(QString::fromLatin1(key), defaults());
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return QUrl(text);
}

QUrl url(const char *key, const QString &path)
{
    QUrl result = origin(key);
    result.setPath(result.path() + path);
    return result;
}

QString hostName(const char *key)
{
    return origin(key).host();
}

} // namespace ServiceHosts
