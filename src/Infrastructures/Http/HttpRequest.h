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
    // Most bytes one transfer may bring as its body. Neither Qt nor a socket
    // bounds what a peer sends, so a transfer whose body grows past this
    // stops at once and fails (HttpError::bodyTooLarge). Set it to what the
    // answer can sensibly be; noBodySizeLimit only for streamed bodies whose
    // reader bounds what it keeps of them.
    qint64 maximumBodySize = defaultMaximumBodySize;

    static constexpr qint64 defaultMaximumBodySize = 8 * 1024 * 1024;
    static constexpr qint64 noBodySizeLimit = 0;

    static HttpRequest get(const QUrl &url, HttpHeaders headers = {});
    static HttpRequest post(const QUrl &url, QByteArray body = {}, HttpHeaders headers = {});

    // A curl command line that repeats the request, for debug logs. Credential
    // fields (HttpHeaders::credentialFieldNames()) are masked.
    QString curlDescription() const;
};

// Only http and https addresses are ever requested: addresses come from the
// network and must not reach other schemes.
bool isHttpUrl(const QUrl &url);
