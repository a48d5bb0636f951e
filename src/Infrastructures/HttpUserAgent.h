#pragma once

#include <QByteArray>

// The one desktop-browser User-Agent that every request to the service and
// to the pages it links carries, in place of the HTTP client's own.
inline constexpr char desktopBrowserUserAgent[] =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/90.0.4430.93 Safari/537.36";

inline QByteArray desktopBrowserUserAgentHeader()
{
    return QByteArray(desktopBrowserUserAgent);
}
