#include "AuthWebPage.h"

#include <QWebEngineSettings>

AuthWebPage::AuthWebPage(QWebEngineProfile *profile, Decider decider, QObject *parent)
    : QWebEnginePage(profile, parent)
    , m_decider(std::move(decider))
{
    // By default a clicked link of a scheme the engine does not know goes to
    // the desktop's handler for that scheme, with arguments the page chose,
    // and the window has no address bar to show where a page went. The
    // callback scheme is registered, so it still reaches the decider.
    settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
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
