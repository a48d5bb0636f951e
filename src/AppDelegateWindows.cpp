// The main windows: the list that owns them, opening windows and tabs, the
// window level, one speaking window, a clicked notification, and what a
// closing window leaves behind.

#include "AppDelegate.h"

#include "Controllers/CustomView/ClickTableView.h"
#include "Controllers/MainMenu/MainMenu.h"
#include "Controllers/MainWindowController/MainViewController.h"
#include "Controllers/MainWindowController/MainWindow.h"
#include "Controllers/MainWindowController/MainWindowController.h"
#include "Controllers/MainWindowController/MainWindowFrame.h"
#include "Extensions/BoolText.h"
#include "Extensions/Views/WindowActivation.h"
#include "Extensions/Views/WindowCascade.h"
#include "Extensions/Views/WindowLevel.h"
#include "Infrastructures/Logger.h"
#include "Infrastructures/MainThread.h"
#include "Infrastructures/UserNotices.h"
#include "Managers/BrowserUrlObserver/IgnoreLiveRegistry.h"
#include "StoryBoards.h"

#include <QAction>
#include <QCheckBox>
#include <QDebug>
#include <QPointer>

namespace {

// Where a further window is placed before the cascade moves it on.
constexpr QPoint separateWindowOrigin{100, 100};

} // namespace

MainWindowController *AppDelegate::activeMainWindowController() const
{
    for (const std::unique_ptr<MainWindowController> &controller : m_mainWindowControllers) {
        if (controller->window()->isKeyWindow())
            return controller.get();
    }
    // New controllers are appended at the back, so the front one is the longest open. Null means
    // that no main window is left.
    return m_mainWindowControllers.empty() ? nullptr : m_mainWindowControllers.front().get();
}

std::unique_ptr<MainWindowController> AppDelegate::makeMainWindowController()
{
    std::unique_ptr<MainWindowController> controller =
        m_environment.makeMainViewController
            ? std::make_unique<MainWindowController>(m_environment.makeMainViewController(), nullptr)
            : StoryboardScene::MainWindowController::mainWindowController.instantiate();
    controller->setDelegate(this);
    controller->window()->frame()->setMainMenu(*m_mainMenu);
    connect(controller->contentViewController()->tableView()->copyAction(), &QAction::changed, this,
            &AppDelegate::updateCopyMenuItem);
    return controller;
}

MainWindowController *AppDelegate::openNewWindow()
{
    std::unique_ptr<MainWindowController> controller = makeMainWindowController();
    MainWindow *window = controller->window();
    if (!m_mainWindowControllers.empty()) {
        const MainWindow *first = m_mainWindowControllers.front()->window();
        window->setWindowFrame(QRect(separateWindowOrigin, first->windowFrame().size()));
        m_nextMainWindowTopLeftPoint = WindowCascade::cascadeTopLeft(window, m_nextMainWindowTopLeftPoint);
    }
    MainWindowController *opened = controller.get();
    m_mainWindowControllers.push_back(std::move(controller));
    opened->showWindow();
    logMainWindowControllers();
    showUserNotices();
    return opened;
}

// Returns null when there is no window to attach to; the controller just made is then destroyed
// unseen. Callers must test for that, as the browser handler does before it connects.
MainWindowController *AppDelegate::openNewTab(bool selectTab)
{
    std::unique_ptr<MainWindowController> controller = makeMainWindowController();
    MainWindow *anchor = lastTabbedWindowOfActiveWindow();
    if (!anchor)
        return nullptr;
    anchor->addTabbedWindow(controller->window(), MainWindow::OrderingMode::above);
    // Without selectTab the tab is added but not brought forward. The same holds when the group
    // lies on another space.
    if (selectTab && anchor->isOnActiveSpace())
        controller->showWindow();
    MainWindowController *opened = controller.get();
    m_mainWindowControllers.push_back(std::move(controller));
    logMainWindowControllers();
    return opened;
}

// With tabs A, B and C and A active, this gives C, so a new tab is attached to the end of the
// group and not to the active tab. A window without tabs has an empty group and stands for itself.
MainWindow *AppDelegate::lastTabbedWindowOfActiveWindow() const
{
    const MainWindowController *active = activeMainWindowController();
    if (!active)
        return nullptr;
    MainWindow *window = active->window();
    const QList<MainWindow *> group = window->tabbedWindows();
    return group.isEmpty() ? window : group.last();
}

void AppDelegate::showUserNotices()
{
    MainViewController *view = activeMainViewController();
    if (!view)
        return;
    for (const QString &notice : userNotices().takePending())
        view->logSystemMessageToTable(notice);
}

void AppDelegate::makeWindowsAlwaysOnTop(bool alwaysOnTop)
{
    for (const std::unique_ptr<MainWindowController> &controller : m_mainWindowControllers)
        WindowLevel::setFloating(controller->window(), alwaysOnTop);
    m_mainMenu->alwaysOnTopMenuItem()->setChecked(alwaysOnTop);
    LOG_DEBUG(QStringLiteral("changed always on top: ") + boolText(alwaysOnTop));
}

void AppDelegate::showMainWindowForLive(const QString &liveProgramId)
{
    // A program that no window shows any more is passed over without opening a new one.
    if (MainWindowController *showing = firstMainWindowControllerShowingLive(liveProgramId))
        showing->showWindow();
}

void AppDelegate::handleRelaunch()
{
    // Before the launch has opened its first window, that window is the answer.
    if (!m_launched)
        return;
    const QList<MainWindow *> windows = orderedMainWindows();
    if (windows.isEmpty()) {
        openNewWindow();
        return;
    }
    MainWindow *front = windows.front();
    front->makeKeyAndOrderFront();
    WindowActivation::activateOnRequest(front->frame());
}

void AppDelegate::mainWindowControllerRequestNewTab(MainWindowController *)
{
    openNewTab(true);
}

void AppDelegate::mainWindowControllerSpeechEnabledChanged(MainWindowController *controller, bool isEnabled)
{
    LOG_DEBUG(boolText(isEnabled));
    // Only switching on affects the others. This also ends the chain if a window unchecked below
    // reports its own change to off.
    if (!isEnabled)
        return;
    for (const std::unique_ptr<MainWindowController> &other : m_mainWindowControllers) {
        if (other.get() == controller)
            continue;
        MainViewController *view = other->contentViewController();
        view->speakButton()->setChecked(false);
        // After the window that took over has finished its own change.
        MainThread::post([view] { view->updateSpeechManagerState(); }, view);
    }
}

void AppDelegate::mainWindowControllerWillClose(MainWindowController *controller)
{
    if (const std::optional<Live> &live = controller->contentViewController()->live())
        m_ignoreLiveRegistry->add(live->liveProgramId, closedLiveIgnoreDuration);
    const auto closing = std::find_if(m_mainWindowControllers.begin(), m_mainWindowControllers.end(),
                                      [controller](const auto &owned) { return owned.get() == controller; });
    if (closing == m_mainWindowControllers.end())
        return;
    // Released once the close has run its course: the window is still
    // delivering its close event.
    closing->release()->deleteLater();
    m_mainWindowControllers.erase(closing);
    updateCopyMenuItem();
    logMainWindowControllers();
    if (m_mainWindowControllers.empty() && applicationShouldTerminateAfterLastWindowClosed())
        MainThread::post([weakSelf = QPointer<AppDelegate>(this)] {
            // A relaunch may have opened a window in the meantime.
            if (weakSelf && weakSelf->m_mainWindowControllers.empty())
                weakSelf->terminate();
        });
}

void AppDelegate::logMainWindowControllers() const
{
    LOG_DEBUG(mainWindowControllersDescription());
}

QString AppDelegate::mainWindowControllersDescription() const
{
    QString description;
    {
        // The stream writes into description and is destroyed at the end of the inner block,
        // before the string is returned. An empty list reads as [].
        QDebug stream(&description);
        stream.nospace() << "[";
        for (std::size_t index = 0; index < m_mainWindowControllers.size(); ++index)
            stream << (index ? ", " : "") << m_mainWindowControllers[index].get();
        stream << "]";
    }
    return description;
}
