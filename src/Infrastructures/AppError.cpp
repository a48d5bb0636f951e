/*
 * Builds the readable text of errors, and creates and recognises URL-loading errors by their
 * domain and code.
 */
#include "AppError.h"

QString AppError::description() const
{
    // A timed-out URL load reads "NSURLErrorDomain(code=-1001)"; SystemError appends its message
    // after a space when it has one.
    return QStringLiteral("%1(code=%2)").arg(domain()).arg(code());
}

SystemError::SystemError(QString domain, int code, QString message)
    : m_domain(std::move(domain)), m_code(code), m_message(std::move(message))
{
}

QString SystemError::description() const
{
    const QString base = AppError::description();
    return m_message.isEmpty() ? base : base + QStringLiteral(" ") + m_message;
}

namespace UrlError {

ErrorPtr make(Code code, const QString &message)
{
    return makeError<SystemError>(QString::fromLatin1(domain), int(code), message);
}

bool is(const ErrorPtr &error, Code code)
{
    return error && error->domain() == QLatin1String(domain) && error->code() == int(code);
}

} // namespace UrlError
