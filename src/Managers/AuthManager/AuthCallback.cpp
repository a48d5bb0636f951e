/*
 * Recognizes the navigation that ends a sign-in, takes the token answer out of it and judges the
 * page it came from. The functions keep no state and do not call one another, so the caller has to
 * combine them: responseValue looks at neither the scheme nor the source page.
 */
#include "AuthCallback.h"

#include "Infrastructures/ServiceHosts.h"

#include <QByteArrayList>

namespace AuthCallback {

namespace {

int portOrDefault(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    // Makes an omitted port equal to the scheme's default: https without a port and https with
    // ":443" both give 443. Other schemes without a port give -1.
    return url.port(scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1);
}

} // namespace

bool isCallbackUrl(const QUrl &url)
{
    return url.scheme().compare(QLatin1String(scheme), Qt::CaseSensitive) == 0;
}

std::optional<QString> responseValue(const QUrl &url)
{
    if (!url.hasQuery())
        return std::nullopt;
    // Split by hand rather than with QUrlQuery: only here does "response"
    // without "=" stay apart from "response=", and "+" stays a plus sign.
    const QByteArray query = url.query(QUrl::FullyEncoded).toLatin1();
    // Splitting comes before decoding, so an encoded "&" or "=" (%26, %3D) stays part of the
    // value.
    for (const QByteArray &item : query.split('&')) {
        const qsizetype equals = item.indexOf('=');
        if (equals < 0)
            continue;
        if (QUrl::fromPercentEncoding(item.left(equals)) != QLatin1String("response"))
            continue;
        return QUrl::fromPercentEncoding(item.mid(equals + 1));
    }
    return std::nullopt;
}

bool isTrustedSource(const QUrl &source)
{
    const QUrl trusted = ServiceHosts::origin(ServiceHosts::makerCallbackKey);
    if (!source.isValid() || source.host().isEmpty() || !trusted.isValid())
        return false;
    return source.scheme().compare(trusted.scheme(), Qt::CaseInsensitive) == 0
           && source.host().compare(trusted.host(), Qt::CaseInsensitive) == 0
           && portOrDefault(source) == portOrDefault(trusted);
}

} // namespace AuthCallback
