/*
 * Filters a parsed target list down to tabs and ranks them by what their pages answered. Tabs and
 * views are matched by position alone, so both lists must keep the order that fromTargetList gave.
 * The functions hold no state between calls: the id of the last focused tab is passed in by the
 * caller.
 */
#include "BrowserTabs.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

namespace {

bool isKnownHidden(const std::optional<PageView> &view)
{
    return view && !view->visible;
}

// `views` may be shorter than the tab list; a tab past its end counts as one that gave no answer.
// The static empty value lets a reference be returned in that case too.
const std::optional<PageView> &viewAt(const BrowserTabs::PageViews &views, qsizetype index)
{
    static const std::optional<PageView> unknown;
    return index < views.size() ? views[index] : unknown;
}

} // namespace

namespace BrowserTabs {

bool hasKeyboard(const std::optional<PageView> &view)
{
    return view && view->visible && view->hasFocus;
}

QList<BrowserTab> fromTargetList(const QJsonArray &targets)
{
    QList<BrowserTab> tabs;
    for (const QJsonValue &entry : targets) {
        const QJsonObject target = entry.toObject();
        // An entry that is not an object reads as an empty one, has no type and is dropped here.
        if (target.value(QLatin1String("type")).toString() != QLatin1String("page"))
            continue;
        BrowserTab tab;
        tab.id = target.value(QLatin1String("id")).toString();
        tab.url = target.value(QLatin1String("url")).toString();
        tab.webSocketDebuggerUrl = QUrl(target.value(QLatin1String("webSocketDebuggerUrl")).toString(), QUrl::StrictMode);
        if (!isBrowserOwnPage(tab.url))
            tabs.append(tab);
    }
    return tabs;
}

bool isBrowserOwnPage(const QString &url)
{
    static const QStringList ownSchemes{QStringLiteral("devtools"), QStringLiteral("chrome"),
                                        QStringLiteral("chrome-untrusted"), QStringLiteral("chrome-extension")};
    const qsizetype colon = url.indexOf(QLatin1Char(':'));
    // An empty address, or one that starts with a colon, has no scheme and so stays in the list.
    return colon > 0 && ownSchemes.contains(url.left(colon).trimmed().toLower());
}

std::optional<qsizetype> currentTabIndex(const QList<BrowserTab> &tabs, const PageViews &views,
                                         const QString &lastFocusedTabId)
{
    // 0: has the keyboard, 1: had it last, 2: may be seen; the first of the
    // list wins among equals.
    std::optional<qsizetype> best;
    // One worse than the lowest rank, so the first tab not known to be hidden is always taken.
    // With A hidden, B unanswered and C visible but last focused, A is skipped, B gets rank 2 and
    // C replaces it with rank 1: the result is index 2.
    int bestRank = 3;
    for (qsizetype index = 0; index < tabs.size(); ++index) {
        const std::optional<PageView> &view = viewAt(views, index);
        if (isKnownHidden(view))
            continue;
        // Without the empty check, a tab listed without an id would match when no tab has had the
        // keyboard yet.
        const bool hadKeyboard = !lastFocusedTabId.isEmpty() && tabs[index].id == lastFocusedTabId;
        const int rank = hasKeyboard(view) ? 0 : hadKeyboard ? 1 : 2;
        if (rank < bestRank) {
            best = index;
            bestRank = rank;
        }
    }
    return best;
}

std::optional<QString> focusedTabId(const QList<BrowserTab> &tabs, const PageViews &views)
{
    for (qsizetype index = 0; index < tabs.size(); ++index) {
        if (hasKeyboard(viewAt(views, index)))
            return tabs[index].id;
    }
    return std::nullopt;
}

} // namespace BrowserTabs
