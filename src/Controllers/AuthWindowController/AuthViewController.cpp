/*
 * Shows the sign-in page in a web view and catches the callback address that ends the sign-in.
 * load starts the page and a timer that stops it after a minute without progress. Each navigation
 * passes through decidePolicy: ordinary ones go on, while a callback is never followed. An
 * accepted callback has its response handed to the auth manager, and the window closes on the next
 * turn of the event loop. The manager's answer may come later still, and on success it is passed
 * to the delegate.
 */
#include "AuthViewController.h"

#include "AuthWebProfile.h"
#include "Infrastructures/Logger.h"
#include "Managers/AuthManager/AuthCallback.h"
#include "Managers/AuthManager/AuthManager.h"

#include <memory>
#include <QVBoxLayout>
#include <QWebEngineProfile>
#include <QWebEngineView>

AuthViewController::AuthViewController(AuthManagerProtocol *authManager, QWidget *parent)
    : QWidget(parent)
    , m_webView(new QWebEngineView(this))
    , m_authManager(authManager ? authManager : &AuthManager::shared())
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_webView);
    usePage(AuthWebProfile::shared().profile());
    connect(&AuthWebProfile::shared(), &AuthWebProfile::profileReplaced, this, &AuthViewController::usePage);

    m_loadTimer.setSingleShot(true);
    m_loadTimer.setInterval(std::chrono::seconds(60));
    connect(&m_loadTimer, &QTimer::timeout, this, &AuthViewController::stopStalledLoad);
    // The limit is on silence, not on the whole load: progress restarts it.
    connect(m_webView, &QWebEngineView::loadProgress, this, [this] {
        // Progress extends a running limit but never starts one, so page activity after the load
        // has ended does not arm the timer again.
        if (m_loadTimer.isActive())
            m_loadTimer.start();
    });
    // Emitted for failed loads as well as successful ones, so either outcome ends the limit.
    connect(m_webView, &QWebEngineView::loadFinished, &m_loadTimer, &QTimer::stop);
}

AuthViewController::~AuthViewController()
{
    // The view must not outlive the page it shows.
    delete m_webView;
    // Both are children of this widget; deleting them here by hand fixes the order, and Qt removes
    // them from the parent, so they are not deleted twice.
    delete m_page;
    LOG_DEBUG(QStringLiteral("deinit"));
}

void AuthViewController::usePage(QWebEngineProfile *profile)
{
    // A page belongs to its profile: the old one goes before its profile does.
    std::unique_ptr<AuthWebPage> old(m_page);
    m_page = new AuthWebPage(profile, [this](const AuthWebPage::Navigation &navigation) {
        return decidePolicy(navigation);
    }, this);
    // The view changes over before old goes out of scope and deletes the previous page. On the
    // first call old is expected to hold nothing.
    m_webView->setPage(m_page);
}

void AuthViewController::load(const QUrl &url)
{
    m_webView->load(url);
    m_loadTimer.start();
}

void AuthViewController::stopStalledLoad()
{
    LOG_WARNING(QStringLiteral("The sign-in page made no progress for %1 seconds; stopped loading it.")
                    .arg(std::chrono::duration<double>(loadTimeout()).count()));
    m_webView->stop();
}

void AuthViewController::clearWebsiteData()
{
    AuthWebProfile::shared().clearWebsiteData();
}

bool AuthViewController::decidePolicy(const AuthWebPage::Navigation &navigation)
{
    if (navigation.url.isEmpty() || !AuthCallback::isCallbackUrl(navigation.url))
        return true;
    // Both conditions must hold: a callback inside a subframe is refused whatever its source. A
    // refusal leaves the window open and the response unread.
    if (!navigation.isMainFrame || !AuthCallback::isTrustedSource(navigation.source)) {
        // Path, query, fragment and user info are cut from the address, so that no sign-in data
        // ends up in the log.
        LOG_WARNING(QStringLiteral("Refused a sign-in callback that did not come from the callback page's main frame (from %1).")
                        .arg(navigation.source.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment
                                                        | QUrl::RemoveUserInfo).toString()));
        return false;
    }
    extractCallbackResponse(navigation.url);
    // The web engine is still inside its navigation decision: blank the page
    // and close the window once it has returned.
    QTimer::singleShot(0, this, &AuthViewController::finishAfterCallback);
    return false;
}

void AuthViewController::finishAfterCallback()
{
    m_webView->setHtml(QString());
    // Closes the top-level window that contains this widget, not just the widget.
    window()->close();
}

void AuthViewController::extractCallbackResponse(const QUrl &url)
{
    const std::optional<QString> response = AuthCallback::responseValue(url);
    // Without a response value the manager is not called, but the window still closes, as
    // decidePolicy schedules that regardless.
    if (!response)
        return;
    // The window may be closed and this widget deleted before the manager answers, so the callback
    // checks the guard before it touches any member.
    QPointer<AuthViewController> guarded(this);
    m_authManager->extractCallbackResponseAndSaveToken(*response, [guarded](const AuthManagerResult &result) {
        if (!guarded)
            return;
        LOG_DEBUG(QStringLiteral("Handled the sign-in callback."));
        if (const auto *error = std::get_if<AuthManagerError>(&result)) {
            // A failure is only logged; the delegate hears of completed sign-ins alone.
            LOG_ERROR(QStringLiteral("Failed to sign in: %1").arg(authManagerErrorName(*error)));
            return;
        }
        if (guarded->m_delegate)
            guarded->m_delegate->authViewControllerDidCompleteLogin(guarded);
    });
}
