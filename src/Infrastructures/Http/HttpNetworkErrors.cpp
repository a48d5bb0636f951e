/*
 * Translates Qt's network error codes into the URL-loading codes used by the application, and
 * separately recognises the Qt codes that merely reflect an HTTP status.
 */
#include "HttpNetworkErrors.h"

UrlError::Code urlErrorCode(QNetworkReply::NetworkError error)
{
    using E = QNetworkReply::NetworkError;
    switch (error) {
    case E::ConnectionRefusedError:
    case E::ProxyConnectionRefusedError:
        return UrlError::cannotConnectToHost;
    case E::RemoteHostClosedError:
    case E::ProxyConnectionClosedError:
        return UrlError::networkConnectionLost;
    case E::HostNotFoundError:
    case E::ProxyNotFoundError:
        return UrlError::cannotFindHost;
    case E::TimeoutError:
    case E::ProxyTimeoutError:
        return UrlError::timedOut;
    case E::OperationCanceledError:
        return UrlError::cancelled;
    case E::SslHandshakeFailedError:
    case E::UnknownProxyError:
        // Two codes share this case, so the error is checked again to tell them apart.
        return error == E::SslHandshakeFailedError ? UrlError::secureConnectionFailed : UrlError::unknown;
    case E::TemporaryNetworkFailureError:
    case E::NetworkSessionFailedError:
    case E::BackgroundRequestNotAllowedError:
        return UrlError::notConnectedToInternet;
    case E::TooManyRedirectsError:
        return UrlError::httpTooManyRedirects;
    case E::InsecureRedirectError:
    case E::ProtocolUnknownError:
        return UrlError::unsupportedURL;
    case E::ProtocolFailure:
        return UrlError::badServerResponse;
    default:
        // Qt's codes for HTTP statuses land here as well, so isHttpStatusError() is what
        // distinguishes them from real transfer failures.
        return UrlError::unknown;
    }
}

bool isHttpStatusError(QNetworkReply::NetworkError error)
{
    const int code = int(error);
    // Qt reports a 404 as 203 and a 500 as 401, both inside these ranges. A 400 arrives as
    // ProtocolInvalidOperationError, whose value 302 lies outside them and needs its own test.
    return (code >= 201 && code <= 299) || (code >= 401 && code <= 499)
        || error == QNetworkReply::ProtocolInvalidOperationError;
}
