#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

class QJsonArray;

// One tab of a Chromium-based browser, as its debugging endpoint lists it.
struct BrowserTab {
    QString id;
    // Empty for a page that has none yet.
    QString url;
    // Where the page can be asked about itself; empty while another
    // debugger holds it (the browser then leaves the address out).
    QUrl webSocketDebuggerUrl;
};

// What a page says of itself.
struct PageView {
    // Its document is shown (document.visibilityState is "visible"): the
    // selected tab of a window that is not minimised.
    bool visible = false;
    // It has the keyboard (document.hasFocus()): the selected tab of the
    // window the user is typing in.
    bool hasFocus = false;
};

// Which tab the user sees. The browser lists its targets by the last tab
// switch or tab creation in any of its windows, not by which window is in
// front, so the first page of the list may be the tab of a window behind
// another one, or of a minimised one; and its own DevTools front-ends and
// other pages of its own are listed as pages too.
namespace BrowserTabs {

// The entries of type "page" of a /json/list answer, in its order, without
// the browser's own pages.
QList<BrowserTab> fromTargetList(const QJsonArray &targets);

// A page of the browser itself (devtools:, chrome:, chrome-untrusted:,
// chrome-extension:), which no user reads a program from.
bool isBrowserOwnPage(const QString &url);

// Whether a tab said it is shown and has the keyboard: the tab the user is
// typing in.
bool hasKeyboard(const std::optional<PageView> &view);

// What each of a list of tabs said of itself, in the same order; none for
// a tab that could not be asked or did not answer.
using PageViews = QList<std::optional<PageView>>;

// The tab the user sees among `tabs`, weighed by what the pages said of
// themselves: the tab with the keyboard; else the one that last had it
// (`lastFocusedTabId`), unless it is now hidden; else the first one not
// known to be hidden. Nothing when every tab is hidden.
std::optional<qsizetype> currentTabIndex(const QList<BrowserTab> &tabs, const PageViews &views,
                                         const QString &lastFocusedTabId);

// The id of the tab that said it has the keyboard; none when no tab did.
std::optional<QString> focusedTabId(const QList<BrowserTab> &tabs, const PageViews &views);

} // namespace BrowserTabs
