#pragma once

#include "Infrastructures/AppError.h"

#include <QUrl>
#include <optional>

// The HTTP client's own error. One kind per way a request can fail; the kinds
// that wrap another error keep it whole, so a caller can look through them to
// the cause (for instance a pacing failure inside a retry failure, or a
// URL-loading time-out inside a session task failure).
class HttpError : public AppError
{
public:
    enum class Kind {
        explicitlyCancelled,        // the owner cancelled the request
        invalidURL,                 // not an http or https address
        requestAdaptationFailed,    // an adapter refused the request (underlying: its error)
        requestRetryFailed,         // a retrier ended the request with an error of its own
        responseValidationFailed,   // the response was refused (status outside 200-299, ...)
        responseSerializationFailed,// the body could not be read as asked
        sessionInvalidated,         // the session no longer takes requests
        sessionTaskFailed,          // the transfer failed (underlying: a system error)
    };

    static ErrorPtr explicitlyCancelled();
    static ErrorPtr invalidURL(const QUrl &url);
    static ErrorPtr requestAdaptationFailed(ErrorPtr error);
    static ErrorPtr requestRetryFailed(ErrorPtr retryError, ErrorPtr originalError);
    static ErrorPtr unacceptableStatusCode(int statusCode);
    static ErrorPtr responseValidationFailed(const QString &reason);
    // A validation failure: the body grew past the request's maximumBodySize.
    static ErrorPtr bodyTooLarge(qint64 maximumBodySize);
    static ErrorPtr responseSerializationFailed(const QString &reason, ErrorPtr error = {});
    static ErrorPtr sessionInvalidated();
    static ErrorPtr sessionTaskFailed(ErrorPtr systemError);

    Kind kind() const { return m_kind; }

    // The name the client's errors go by in summaries.
    static QString clientName() { return QStringLiteral("HTTP"); }

    QString domain() const override { return QStringLiteral("Mivolta.HttpError"); }
    // The kind's position, which is how the error reads as a system error object.
    int code() const override { return int(m_kind); }
    QString description() const override;

    // Adaptation, serialization and session task failures: the wrapped error.
    // Retry failures: the retrier's error.
    ErrorPtr underlyingError() const override;

    // Retry failures only.
    ErrorPtr retryError() const { return m_kind == Kind::requestRetryFailed ? m_inner : ErrorPtr(); }
    ErrorPtr originalError() const { return m_original; }

    // Validation failures for a refused status: the status; otherwise absent.
    std::optional<int> unacceptableStatus() const { return m_statusCode; }

    QUrl url() const { return m_url; }
    QString reason() const { return m_reason; }

    bool isExplicitlyCancelled() const { return m_kind == Kind::explicitlyCancelled; }
    bool isSessionTaskFailed() const { return m_kind == Kind::sessionTaskFailed; }

    // Each part has its default, so an error names only the parts it has.
    struct Parts {
        ErrorPtr inner = {};
        ErrorPtr original = {};
        std::optional<int> statusCode = {};
        QUrl url = {};
        QString reason = {};
    };
    HttpError(Kind kind, Parts parts);

private:
    Kind m_kind;
    ErrorPtr m_inner;
    ErrorPtr m_original;
    std::optional<int> m_statusCode;
    QUrl m_url;
    QString m_reason;
};

// A session task failure's system error, when `error` is one.
ErrorPtr sessionTaskSystemError(const ErrorPtr &error);
