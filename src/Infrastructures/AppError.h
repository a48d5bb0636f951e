#pragma once

#include <QString>
#include <memory>

class AppError;

// Errors travel as shared, immutable objects so that one component's error can
// ride inside another's wrapper (a pacing failure inside an HTTP retry failure,
// an HTTP failure inside a session error) and still be recognised by type.
using ErrorPtr = std::shared_ptr<const AppError>;

// The common base of every error the program passes around. Each error can be
// read as a system error object (a domain and a numeric code), which is how
// summaries and retry tests treat errors they do not know by type.
class AppError
{
public:
    virtual ~AppError() = default;

    virtual QString domain() const = 0;
    virtual int code() const = 0;

    // A readable description for logs; never shown to the user as is.
    virtual QString description() const;

    // The one error this error wraps, when it wraps one (for walking chains).
    virtual ErrorPtr underlyingError() const { return {}; }
};

// `error` as a `T`, or null when it is of another type (or absent).
template <class T>
const T *errorAs(const ErrorPtr &error)
{
    return dynamic_cast<const T *>(error.get());
}

template <class T, class... Args>
ErrorPtr makeError(Args &&...args)
{
    return std::make_shared<const T>(std::forward<Args>(args)...);
}

// A plain error of a platform domain with a numeric code, such as a URL-loading
// error ("NSURLErrorDomain", -1001) or a POSIX error.
class SystemError : public AppError
{
public:
    SystemError(QString domain, int code, QString message = {});

    QString domain() const override { return m_domain; }
    int code() const override { return m_code; }
    QString description() const override;
    QString message() const { return m_message; }

private:
    QString m_domain;
    int m_code;
    QString m_message;
};

// The URL-loading error domain and the codes the program relies on.
namespace UrlError {

inline constexpr char domain[] = "NSURLErrorDomain";
inline constexpr char posixDomain[] = "NSPOSIXErrorDomain";

enum Code : int {
    unknown = -1,
    cancelled = -999,
    badURL = -1000,
    timedOut = -1001,
    unsupportedURL = -1002,
    cannotFindHost = -1003,
    cannotConnectToHost = -1004,
    networkConnectionLost = -1005,
    dnsLookupFailed = -1006,
    httpTooManyRedirects = -1007,
    notConnectedToInternet = -1009,
    badServerResponse = -1011,
    secureConnectionFailed = -1200,
};

ErrorPtr make(Code code, const QString &message = {});

// True when `error` itself is a URL-loading error with `code`.
bool is(const ErrorPtr &error, Code code);

} // namespace UrlError
