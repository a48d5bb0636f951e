#pragma once

#include "HttpHeaders.h"

#include <QString>
#include <QUrl>

// What came back: the status line and header fields of one HTTP response.
struct HttpResponse
{
    QUrl url;
    int statusCode = 0;
    HttpHeaders headers;

    QByteArray header(const QByteArray &name) const { return headers.value(name); }
    bool isSuccessful() const { return statusCode >= 200 && statusCode <= 299; }

    // The "charset" parameter of "Content-Type", lower-cased; empty when absent.
    QByteArray charset() const;
};

// `body` as text in the charset the response declares, ISO 8859-1 when it
// declares none or one that is unknown.
QString decodeHttpText(const QByteArray &body, const HttpResponse *response);
