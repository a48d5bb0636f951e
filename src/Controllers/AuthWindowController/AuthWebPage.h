#pragma once

#include <QUrl>
#include <QWebEnginePage>
#include <functional>

// The page of the sign-in web view. It hands every navigation to a decider
// together with the address of the page that started it, keeps the page's
// console to itself (sign-in pages may print what they hold) and never hands
// an address of a scheme it does not know to another program.
class AuthWebPage : public QWebEnginePage
{
    Q_OBJECT
public:
    struct Navigation {
        QUrl url;
        bool isMainFrame = false;
        // The main-frame page the navigation comes from; empty when unknown.
        QUrl source;
    };
    // Returns whether the navigation may go ahead.
    using Decider = std::function<bool(const Navigation &)>;

    AuthWebPage(QWebEngineProfile *profile, Decider decider, QObject *parent = nullptr);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int lineNumber,
                                  const QString &sourceID) override;

private:
    QUrl sourceOf(NavigationType type) const;

    Decider m_decider;
    // The last main-frame address allowed. A redirect's source is this one:
    // the page's own url() is not yet set while a redirect chain runs.
    QUrl m_lastMainFrameUrl;
};
