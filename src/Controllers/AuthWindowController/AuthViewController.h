#pragma once

#include "AuthWebPage.h"

#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <chrono>

class AuthManagerProtocol;
class AuthViewController;
class QWebEngineProfile;
class QWebEngineView;

class AuthViewControllerDelegate
{
public:
    virtual ~AuthViewControllerDelegate() = default;
    virtual void authViewControllerDidCompleteLogin(AuthViewController *controller) = 0;
};

// The content of the sign-in window: the service's authorization page in a web
// view. It lets every web page and redirect through, and takes the sign-in
// callback ("mivolta:?response=<token JSON>") from the maker's callback page
// to the account manager, after which the page goes blank and the window
// closes. The same navigation from any other page, or from a frame, is
// refused and changes nothing.
class AuthViewController : public QWidget
{
    Q_OBJECT
public:
    // `authManager` defaults to AuthManager::shared().
    explicit AuthViewController(AuthManagerProtocol *authManager = nullptr, QWidget *parent = nullptr);
    ~AuthViewController() override;

    // The owner (the window controller) outlives this controller.
    void setDelegate(AuthViewControllerDelegate *delegate) { m_delegate = delegate; }

    // Loads the page; a load that makes no progress for loadTimeout() is
    // stopped, as a request would time out.
    void load(const QUrl &url);
    void setLoadTimeout(std::chrono::milliseconds timeout) { m_loadTimer.setInterval(timeout); }
    std::chrono::milliseconds loadTimeout() const { return m_loadTimer.intervalAsDuration(); }
    QWebEngineView *webView() const { return m_webView; }
    // The account manager whose sign-in this page takes.
    AuthManagerProtocol *authManager() const { return m_authManager; }

    // Forgets every cookie and all other website data of the sign-in windows,
    // so the next sign-in starts afresh.
    void clearWebsiteData();

    // Hands the token of a callback address to the account manager and tells
    // the delegate when it was stored.
    void extractCallbackResponse(const QUrl &url);

private:
    bool decidePolicy(const AuthWebPage::Navigation &navigation);
    void usePage(QWebEngineProfile *profile);
    void finishAfterCallback();
    void stopStalledLoad();

    QWebEngineView *m_webView = nullptr;
    AuthWebPage *m_page = nullptr;
    AuthManagerProtocol *m_authManager = nullptr;
    AuthViewControllerDelegate *m_delegate = nullptr;
    QTimer m_loadTimer;
};
