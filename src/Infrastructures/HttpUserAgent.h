#pragma once

// The desktop-browser User-Agent sent by every request that reads the
// service's or the ranking site's public web pages, and by the sessions that
// download pictures: those sites answer a desktop browser with the full page.
namespace HttpUserAgent {

inline constexpr char desktopBrowser[] =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/90.0.4430.93 Safari/537.36";

} // namespace HttpUserAgent
