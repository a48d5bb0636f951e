#pragma once

#include "AuthViewController.h"

#include <QObject>
#include <QUrl>
#include <QWidget>
#include <memory>

class AuthManagerProtocol;
class AuthWindow;
class AuthWindowController;

class AuthWindowControllerDelegate
{
public:
    virtual ~AuthWindowControllerDelegate() = default;
    virtual void authWindowControllerDidCompleteLogin(AuthWindowController *controller) = 0;
};

// The sign-in window. A main view controller creates one on first use, keeps
// it for its own lifetime and reuses it for every sign-in; closing the window
// does not release the controller.
class AuthWindowController : public QObject, private AuthViewControllerDelegate
{
    Q_OBJECT
public:
    // `authManager` defaults to AuthManager::shared().
    explicit AuthWindowController(AuthManagerProtocol *authManager = nullptr, QObject *parent = nullptr);
    ~AuthWindowController() override;

    // The owner (the main view controller) outlives this controller.
    void setDelegate(AuthWindowControllerDelegate *delegate) { m_delegate = delegate; }

    // Loads `url` (the account manager's authorization address) and shows the window.
    void showSignIn(const QUrl &url);

    QWidget *window() const;
    AuthViewController *authViewController() const { return m_viewController; }

private:
    void authViewControllerDidCompleteLogin(AuthViewController *controller) override;
    void windowWillClose();

    std::unique_ptr<AuthWindow> m_window;
    AuthViewController *m_viewController = nullptr;
    AuthWindowControllerDelegate *m_delegate = nullptr;
};

// The window class of the sign-in window.
class AuthWindow : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;

signals:
    void willClose();

protected:
    void closeEvent(QCloseEvent *event) override;
};
