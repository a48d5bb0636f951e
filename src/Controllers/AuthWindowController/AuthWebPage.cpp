/*
 * Puts navigation requests to the decider and remembers the main-frame addresses it allowed, which
 * name the source of a later redirect.
 */
#include "AuthWebPage.h"

AuthWebPage::AuthWebPage(QWebEngineProfile *profile, Decider decider, QObject *parent)
    : QWebEnginePage(profile, parent)
    , m_decider(std::move(decider))
{
}

bool AuthWebPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    const bool allowed = m_decider({url, isMainFrame, sourceOf(type)});
    // A refused or frame navigation leaves the record alone, so neither can pass for a redirect's
    // source.
    if (allowed && isMainFrame)
        m_lastMainFrameUrl = url;
    return allowed;
}

QUrl AuthWebPage::sourceOf(NavigationType type) const
{
    return type == NavigationTypeRedirect ? m_lastMainFrameUrl : url();
}

void AuthWebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int, const QString &)
{
}
