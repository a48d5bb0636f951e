#include "AuthSettings.h"

#include "Infrastructures/UserDefaults.h"


namespace {

QString base64Url(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// 600 characters shaped like the real thing (a short prefix, a numeric id and
// a three-part signed web token) so that it exercises the same paths, but
// signed by nobody: the server can only answer 401 to it.
QString syntheticExpiredAccessToken()
{
    constexpr qsizetype length = 600;
    const QString header = base64Url(R"({"alg":"HS256","typ":"JWT"})");
    const QString claims = base64Url(R"({"sub":"12345678","exp":1,"iss":"mivolta-debug"})");
    QString token = QStringLiteral("dbg.12345678.") + header + QLatin1Char('.') + claims + QLatin1Char('.');
    token += QString(length - token.size(), QLatin1Char('x'));
    return token;
}

QString stringSetting(const char *key)
{
    return UserDefaults::standard().stringValueOr(QString::fromLatin1(key), AuthSettings::defaults());
}

} // namespace

namespace AuthSettings {

QVariantMap defaults()
{
    static const QVariantMap values{
        {clientIdKey, QStringLiteral("Qm7RvKp2LzW9xTa4")},
        {debugExpiredAccessTokenKey, syntheticExpiredAccessToken()},
    };
    return values;
}

QString clientId() { return stringSetting(clientIdKey); }
QString debugExpiredAccessToken() { return stringSetting(debugExpiredAccessTokenKey); }

} // namespace AuthSettings
