// The menu's commands. Each one that works on a window acts on the active
// main window: the key one, or the first in the list when another window
// (the preferences, a user window) is in front; with none open it does
// nothing.

#include "AppDelegate.h"

#include "Controllers/AuthWindowController/AuthWindowController.h"
#include "Controllers/CustomView/ClickTableView.h"
#include "Controllers/MainMenu/MainMenu.h"
#include "Controllers/MainWindowController/MainViewController.h"
#include "Controllers/MainWindowController/MainWindow.h"
#include "Controllers/MainWindowController/MainWindowController.h"
#include "Controllers/MainWindowController/MainWindowFrame.h"
#include "Controllers/PreferenceWindowController/PreferenceWindowController.h"
#include "Infrastructures/SettingsKeys.h"
#include "Infrastructures/UserDefaults.h"
#include "Managers/AuthManager/AuthManagerProtocol.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QWindow>

void AppDelegate::connectMenuActions()
{
    const std::initializer_list<std::pair<const char *, std::function<void()>>> actions{
        {"login:", [this] { login(); }},
        {"logout:", [this] { logout(); }},
        {"openNewWindow:", [this] { openNewWindow(); }},
        {"openNewTab:", [this] { openNewTab(true); }},
        {"closeWindow:", [this] { closeWindow(); }},
        {"closeInactiveWindows:", [this] { closeInactiveWindows(); }},
        {"openPreferences:", [this] { openPreferences(); }},
        {"openUrl:", [this] { openUrl(); }},
        {"grabUrlFromChrome:", [this] { grabUrlFromChrome(); }},
        {"newComment:", [this] { newComment(); }},
        {"toggleCommentAnonymously:", [this] { toggleCommentAnonymously(); }},
        {"toggleSpeech:", [this] { toggleSpeech(); }},
        {"copyAllComments:", [this] { copyAllComments(); }},
        {"copy:", [this] { copy(); }},
        {"showCommentSearch:", [this] { showCommentSearch(); }},
        {"findNextComment:", [this] { findNextComment(); }},
        {"findPreviousComment:", [this] { findPreviousComment(); }},
        {"zoomDefault:", [this] { zoomDefault(); }},
        {"zoomIn:", [this] { zoomIn(); }},
        {"zoomOut:", [this] { zoomOut(); }},
        {"terminate:", [this] { terminate(); }},
    };
    for (const auto &[selector, run] : actions) {
        QAction *action = m_mainMenu->action(QString::fromLatin1(selector));
        Q_ASSERT_X(action, "AppDelegate", selector);
        connect(action, &QAction::triggered, this, run);
    }
    connect(m_mainMenu->alwaysOnTopMenuItem(), &QAction::triggered, this, &AppDelegate::toggleAlwaysOnTop);
    // Copy follows the selection of whichever main window is active now.
    connect(qApp, &QApplication::focusChanged, this, &AppDelegate::updateCopyMenuItem);
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &AppDelegate::updateCopyMenuItem);
    updateCopyMenuItem();
}

QAction *AppDelegate::speakMenuItem() const
{
    return m_mainMenu->speakMenuItem();
}

// Null when no main window is open, so callers test the result first. Ask again for each command
// instead of keeping the pointer: the active window changes with the focus, and a closed window's
// controller is deleted soon after.
MainViewController *AppDelegate::activeMainViewController() const
{
    const MainWindowController *active = activeMainWindowController();
    return active ? active->contentViewController() : nullptr;
}

void AppDelegate::login()
{
    MainViewController *view = activeMainViewController();
    if (!view)
        return;
    AuthWindowController *controller = view->authWindowController();
    // The sign-in address comes from the auth manager of this view controller, so without one
    // there is no address to show.
    if (AuthViewController *viewController = controller->authViewController())
        controller->showSignIn(viewController->authManager()->authWebUrl());
}

void AppDelegate::logout()
{
    if (MainViewController *view = activeMainViewController())
        view->logout();
}

void AppDelegate::closeWindow()
{
    QWidget *keyWindow = QApplication::activeWindow();
    if (auto *frame = qobject_cast<MainWindowFrame *>(keyWindow)) {
        // A frame holds its tabs as pages, so only the current page is closed; closing the frame
        // itself would take the other tabs along. Any other kind of window is closed whole.
        if (MainWindow *page = frame->currentPage())
            page->close();
    } else if (keyWindow) {
        keyWindow->close();
    }
}

void AppDelegate::closeInactiveWindows()
{
    // Collected first and closed afterwards: mainWindowControllerWillClose erases the closing
    // controller from m_mainWindowControllers, which would break a loop still running over that
    // list.
    std::vector<MainWindowController *> inactive;
    for (const std::unique_ptr<MainWindowController> &controller : m_mainWindowControllers) {
        const MainViewController *view = controller->contentViewController();
        // A window that is still connecting counts as in use. Of three windows, one connected, one
        // connecting and one idle, only the idle one is closed.
        if (!view->connectedToLive() && !view->connectingToLive())
            inactive.push_back(controller.get());
    }
    // Closing releases a controller only later, so the pointers stay valid.
    for (MainWindowController *controller : inactive)
        controller->close();
}

void AppDelegate::openPreferences()
{
    PreferenceWindowController::shared().showWindow();
}

void AppDelegate::openUrl()
{
    if (MainViewController *view = activeMainViewController())
        MainWindow::focusWhenSelected(view->liveUrlTextField(), Qt::ShortcutFocusReason);
}

void AppDelegate::grabUrlFromChrome()
{
    if (MainViewController *view = activeMainViewController())
        view->grabUrlFromBrowser();
}

void AppDelegate::newComment()
{
    if (MainViewController *view = activeMainViewController())
        MainWindow::focusWhenSelected(view->commentTextField(), Qt::ShortcutFocusReason);
}

void AppDelegate::toggleCommentAnonymously()
{
    if (MainViewController *view = activeMainViewController())
        view->toggleCommentAnonymously();
}

void AppDelegate::toggleSpeech()
{
    if (MainWindowController *controller = activeMainWindowController())
        controller->toggleSpeech();
}

void AppDelegate::copyAllComments()
{
    if (MainViewController *view = activeMainViewController())
        view->copyAllComments();
}

void AppDelegate::copy()
{
    if (MainViewController *view = activeMainViewController())
        view->tableView()->copy();
}

void AppDelegate::updateCopyMenuItem()
{
    const MainViewController *view = activeMainViewController();
    m_mainMenu->copyMenuItem()->setEnabled(view && view->tableView()->copyAction()->isEnabled());
}

// The window levels follow through the setting's observation, which also
// keeps the item checked as the setting is.
void AppDelegate::toggleAlwaysOnTop(bool alwaysOnTop)
{
    UserDefaults::standard().setValue(SettingsKeys::alwaysOnTop, alwaysOnTop);
    UserDefaults::standard().sync();
}

void AppDelegate::showCommentSearch()
{
    MainViewController *view = activeMainViewController();
    if (!view)
        return;
    view->showCommentSearch();
    if (QLineEdit *field = view->commentSearchField()) {
        MainWindow::focusWhenSelected(field, Qt::ShortcutFocusReason);
        field->selectAll();
    }
}

void AppDelegate::findNextComment()
{
    if (MainViewController *view = activeMainViewController()) {
        // Shown before the step, so the command also works when the search was not open yet.
        view->showCommentSearch();
        view->findComment(MainViewController::CommentSearchDirection::forward);
    }
}

void AppDelegate::findPreviousComment()
{
    if (MainViewController *view = activeMainViewController()) {
        view->showCommentSearch();
        view->findComment(MainViewController::CommentSearchDirection::backward);
    }
}

void AppDelegate::zoomDefault()
{
    UserDefaults::standard().setValue(SettingsKeys::fontSize, double(SettingsKeys::defaultFontSize));
    UserDefaults::standard().sync();
}

void AppDelegate::zoomIn()
{
    adjustFontSize(1);
}

void AppDelegate::zoomOut()
{
    adjustFontSize(-1);
}

void AppDelegate::adjustFontSize(float delta)
{
    // The step starts from the size the windows show: from a stored 100,
    // Zoom Out gives 29.
    const float fontSize =
        SettingsKeys::fontSizeWithinRange(UserDefaults::standard().value(SettingsKeys::fontSize)) + delta;
    if (fontSize < SettingsKeys::minimumFontSize || fontSize > SettingsKeys::maximumFontSize)
        return;
    UserDefaults::standard().setValue(SettingsKeys::fontSize, double(fontSize));
    UserDefaults::standard().sync();
}
