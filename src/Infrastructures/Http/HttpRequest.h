#pragma once

#include "HttpHeaders.h"

#include <QString>
#include <QUrl>

// What to send: one HTTP request as the caller describes it. A value; the
// session adds its default headers and the interceptors may change it before
// it goes out.
struct HttpRequest
{
    QByteArray method = "GET";
    QUrl url;
    HttpHeaders headers;
    QByteArray body;
    // Seconds without any progress (connecting, headers, body) after which the
    // transfer fails as timed out (-1001). 0 or less: no limit.
    double timeoutInterval = 60.0;

    static HttpRequest get(const QUrl &url, HttpHeaders headers = {});
    static HttpRequest post(const QUrl &url, QByteArray body = {}, HttpHeaders headers = {});

    // A curl command line that repeats the request, for debug logs. Credential
    // fields (HttpHeaders::credentialFieldNames()) are masked.
    QString curlDescription() const;
};

// Only http and https addresses are ever requested: addresses come from the
// network and must not reach other schemes.
bool isHttpUrl(const QUrl &url);
