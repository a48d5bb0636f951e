/*
 * Builds the sign-in window around one AuthViewController and links that controller to this one's
 * own delegate. showSignIn() starts the load and brings the window forward; a completed login
 * comes back through authViewControllerDidCompleteLogin(), which passes it on if a delegate is
 * set. The view controller is a child widget of the window and is destroyed with it.
 */
#include "AuthWindowController.h"

#include "Infrastructures/Logger.h"

#include <QCloseEvent>
#include <QVBoxLayout>

AuthWindowController::AuthWindowController(AuthManagerProtocol *authManager, QObject *parent)
    : QObject(parent)
    , m_window(std::make_unique<AuthWindow>())
{
    // A fixed title: the pages' own titles are never shown, they may carry
    // anything.
    m_window->setWindowTitle(QStringLiteral("Mivolta"));
    m_window->resize(480, 640);
    auto *layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    m_viewController = new AuthViewController(authManager, m_window.get());
    layout->addWidget(m_viewController);
    m_viewController->setDelegate(this);
    connect(m_window.get(), &AuthWindow::willClose, this, &AuthWindowController::windowWillClose);
}

AuthWindowController::~AuthWindowController()
{
    LOG_DEBUG(QStringLiteral("deinit"));
}

void AuthWindowController::showSignIn(const QUrl &url)
{
    m_viewController->load(url);
    m_window->show();
    // The same window serves again, so it may already be open behind others, where show() alone
    // would change nothing.
    m_window->raise();
    m_window->activateWindow();
}

QWidget *AuthWindowController::window() const
{
    return m_window.get();
}

void AuthWindowController::authViewControllerDidCompleteLogin(AuthViewController *)
{
    if (m_delegate)
        m_delegate->authWindowControllerDidCompleteLogin(this);
}

void AuthWindowController::windowWillClose()
{
    LOG_DEBUG(QStringLiteral("will close"));
}

void AuthWindow::closeEvent(QCloseEvent *event)
{
    emit willClose();
    QWidget::closeEvent(event);
}
