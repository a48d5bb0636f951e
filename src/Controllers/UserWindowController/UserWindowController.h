#pragma once

#include "Infrastructures/WeaklyReferenced.h"
#include "UserWindowControllerDelegate.h"

#include <QObject>
#include <QString>
#include <memory>

class UserViewController;
class UserWindow;

// Runs one user window around its content, a UserViewController: the
// window is movable by its background and tells the delegate when it
// closes. The controller owns its window; whoever owns the controller (the
// main view controller, one per user id) keeps the window open.
//
//   auto controller = StoryboardScene::UserWindowController::userWindowController.instantiate();
//   controller->setDelegate(mainViewController);
//   controller->setUserId(userId);
//   controller->contentViewController()->set(...);
//   controller->showWindow();
class UserWindowController : public QObject
{
    Q_OBJECT
public:
    explicit UserWindowController(QObject *parent = nullptr);
    ~UserWindowController() override;

    UserWindowControllerDelegate *delegate() const { return m_delegate.get(); }
    void setDelegate(UserWindowControllerDelegate *delegate) { m_delegate.reset(delegate); }

    // The user the window shows; the main view controller finds an open
    // window by it.
    const QString &userId() const { return m_userId; }
    void setUserId(const QString &userId) { m_userId = userId; }

    UserWindow *window() const { return m_window.get(); }
    UserViewController *contentViewController() const { return m_contentViewController; }

    // Shows the window and brings it forward.
    void showWindow();

    // A window of the application is closing: the delegate hears of it when
    // it is a user window (this controller's; no other kind has one).
    void windowWillClose(QObject *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void windowDidLoad();

    WeakRef<UserWindowControllerDelegate> m_delegate;
    QString m_userId;
    std::unique_ptr<UserWindow> m_window;
    UserViewController *m_contentViewController = nullptr;
};
