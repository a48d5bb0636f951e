/*
 * Builds a parentless window around one content view and filters that window's events, so a close
 * request reaches the weakly held delegate before the window handles it. The filter only observes:
 * the close event is passed on whether or not a delegate is left to hear of it.
 */
#include "UserWindowController.h"

#include "Extensions/Views/MovableByBackground.h"
#include "Infrastructures/Logger.h"
#include "UserViewController.h"
#include "UserWindow.h"

#include <QEvent>
#include <QVBoxLayout>

UserWindowController::UserWindowController(QObject *parent)
    : QObject(parent)
    , m_window(std::make_unique<UserWindow>())
{
    auto *layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // The window is the view's parent and deletes it, so this pointer is borrowed and is valid
    // only as long as m_window.
    m_contentViewController = new UserViewController(m_window.get());
    layout->addWidget(m_contentViewController);
    m_window->resize(520, 560);
    m_window->installEventFilter(this);
    windowDidLoad();
}

UserWindowController::~UserWindowController()
{
    LOG_DEBUG(QStringLiteral("deinit"));
}

void UserWindowController::windowDidLoad()
{
    MovableByBackground::install(m_window.get());
}

void UserWindowController::showWindow()
{
    // Only the minimized bit is cleared, so a maximized window comes back maximized.
    m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void UserWindowController::windowWillClose(QObject *window)
{
    if (!qobject_cast<UserWindow *>(window))
        return;
    if (UserWindowControllerDelegate *delegate = m_delegate.get())
        delegate->userWindowControllerWillClose(this);
}

bool UserWindowController::eventFilter(QObject *watched, QEvent *event)
{
    // A user window has no say in its closing: every close request closes it.
    if (watched == m_window.get() && event->type() == QEvent::Close)
        windowWillClose(watched);
    return QObject::eventFilter(watched, event);
}
