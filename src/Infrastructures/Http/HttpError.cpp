/*
 * Builds the HTTP client's errors, turns them into log text and gives back what they wrap. Each
 * factory fills in just the parts its kind has and passes them through makeError to the
 * constructor, so the other parts stay null, absent or empty. description() then picks its text by
 * kind, and for validation failures also by whether a status is present. Wrapped errors are kept
 * whole, which lets sessionTaskSystemError() reach the cause of a failed transfer.
 */
#include "HttpError.h"

#include "Extensions/NumberText.h"

HttpError::HttpError(Kind kind, Parts parts)
    : m_kind(kind),
      m_inner(std::move(parts.inner)),
      m_original(std::move(parts.original)),
      m_statusCode(parts.statusCode),
      m_url(parts.url),
      m_reason(parts.reason)
{
}

ErrorPtr HttpError::explicitlyCancelled()
{
    return makeError<HttpError>(Kind::explicitlyCancelled, Parts{});
}

ErrorPtr HttpError::invalidURL(const QUrl &url)
{
    return makeError<HttpError>(Kind::invalidURL, Parts{.url = url});
}

ErrorPtr HttpError::requestAdaptationFailed(ErrorPtr error)
{
    return makeError<HttpError>(Kind::requestAdaptationFailed, Parts{.inner = std::move(error)});
}

ErrorPtr HttpError::requestRetryFailed(ErrorPtr retryError, ErrorPtr originalError)
{
    return makeError<HttpError>(Kind::requestRetryFailed,
                                Parts{.inner = std::move(retryError), .original = std::move(originalError)});
}

// Shares its kind with responseValidationFailed(); the status being set is what tells the two
// apart. A 404 reads as "response status code 404 was unacceptable".
ErrorPtr HttpError::unacceptableStatusCode(int statusCode)
{
    return makeError<HttpError>(Kind::responseValidationFailed, Parts{.statusCode = statusCode});
}

ErrorPtr HttpError::responseValidationFailed(const QString &reason)
{
    return makeError<HttpError>(Kind::responseValidationFailed, Parts{.reason = reason});
}

// Carries its limit only as text in the reason. The status stays absent, so unacceptableStatus()
// returns nothing for it.
ErrorPtr HttpError::bodyTooLarge(qint64 maximumBodySize)
{
    return responseValidationFailed(QStringLiteral("the body is larger than its limit of ")
                                    + NumberText::byteCountText(maximumBodySize));
}

ErrorPtr HttpError::responseSerializationFailed(const QString &reason, ErrorPtr error)
{
    return makeError<HttpError>(Kind::responseSerializationFailed,
                                Parts{.inner = std::move(error), .reason = reason});
}

ErrorPtr HttpError::sessionInvalidated()
{
    return makeError<HttpError>(Kind::sessionInvalidated, Parts{});
}

ErrorPtr HttpError::sessionTaskFailed(ErrorPtr systemError)
{
    return makeError<HttpError>(Kind::sessionTaskFailed, Parts{.inner = std::move(systemError)});
}

ErrorPtr HttpError::underlyingError() const
{
    return m_inner;
}

QString HttpError::description() const
{
    // A dash stands in for a missing wrapped error, so a null one is never dereferenced.
    const auto inner = [this] { return m_inner ? m_inner->description() : QStringLiteral("-"); };
    switch (m_kind) {
    case Kind::explicitlyCancelled:
        return QStringLiteral("request explicitly cancelled");
    case Kind::invalidURL:
        // toDisplayString() leaves out a password held in the address.
        return QStringLiteral("invalid URL: ") + m_url.toDisplayString();
    case Kind::requestAdaptationFailed:
        return QStringLiteral("request adaptation failed: ") + inner();
    case Kind::requestRetryFailed:
        return QStringLiteral("request retry failed: ") + inner() + QStringLiteral(" (original: ")
            + (m_original ? m_original->description() : QStringLiteral("-")) + QStringLiteral(")");
    case Kind::responseValidationFailed:
        return m_statusCode ? QStringLiteral("response status code %1 was unacceptable").arg(*m_statusCode)
                            : QStringLiteral("response validation failed: ") + m_reason;
    case Kind::responseSerializationFailed:
        // The wrapped error is optional here, so its parentheses appear only when there is one.
        return QStringLiteral("response serialization failed: ") + m_reason
            + (m_inner ? QStringLiteral(" (") + inner() + QStringLiteral(")") : QString());
    case Kind::sessionInvalidated:
        return QStringLiteral("session invalidated");
    case Kind::sessionTaskFailed:
        return QStringLiteral("session task failed: ") + inner();
    }
    // Reached only when m_kind matches none of the cases above.
    return AppError::description();
}

// Null for every other kind of HttpError as well, even one that wraps an error.
ErrorPtr sessionTaskSystemError(const ErrorPtr &error)
{
    const auto *http = errorAs<HttpError>(error);
    return http && http->isSessionTaskFailed() ? http->underlyingError() : ErrorPtr();
}
