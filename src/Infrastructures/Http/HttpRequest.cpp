/*
 * Builds HTTP requests, renders them as curl command lines for logs and tests whether an address
 * may be requested. The factories fill in a plain value, leaving unset fields at their defaults,
 * so get() relies on the default method.
 */
#include "HttpRequest.h"

#include <QStringList>

namespace {

// Wraps text in double quotes and escapes the four characters a POSIX shell still interprets
// there: a"b becomes "a\"b".
QString shellQuoted(const QString &text)
{
    QString escaped = text;
    // Backslashes go first; done later, this step would double the backslashes that the other
    // replacements insert.
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('"'), QLatin1String("\\\""));
    escaped.replace(QLatin1Char('$'), QLatin1String("\\$"));
    escaped.replace(QLatin1Char('`'), QLatin1String("\\`"));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

} // namespace

HttpRequest HttpRequest::get(const QUrl &url, HttpHeaders headers)
{
    HttpRequest request;
    request.url = url;
    request.headers = std::move(headers);
    return request;
}

HttpRequest HttpRequest::post(const QUrl &url, QByteArray body, HttpHeaders headers)
{
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.body = std::move(body);
    request.headers = std::move(headers);
    return request;
}

QString HttpRequest::curlDescription() const
{
    QStringList parts{QStringLiteral("$ curl -v"), QStringLiteral("-X ") + QString::fromLatin1(method)};
    for (const auto &[name, value] : headers.fields()) {
        // Masking happens before quoting, so a credential's value never enters the joined text.
        const QString shown = HttpHeaders::isCredentialField(name) ? QStringLiteral("***") : QString::fromUtf8(value);
        parts << QStringLiteral("-H ") + shellQuoted(QString::fromLatin1(name) + QStringLiteral(": ") + shown);
    }
    if (!body.isEmpty())
        parts << QStringLiteral("-d ") + shellQuoted(QString::fromUtf8(body));
    parts << shellQuoted(url.toString(QUrl::FullyEncoded));
    return parts.join(QStringLiteral(" \\\n\t"));
}

// An address without a host is refused even when its scheme fits. HttpTask checks the first
// address with this and HttpSessionTask each redirect target.
bool isHttpUrl(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
}
