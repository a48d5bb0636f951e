// Following the browser's tab: what the application does with the address
// of a program that the browser's current tab shows. Every report comes
// again two seconds later for as long as the tab shows it, so each rule must
// be safe to meet over and over: a program just taken up is left alone for
// two minutes, and one already shown only has its window brought forward,
// once for each switch of the browser's tab.

#include "AppDelegate.h"

#include "Controllers/MainWindowController/MainViewController.h"
#include "Controllers/MainWindowController/MainWindow.h"
#include "Controllers/MainWindowController/MainWindowController.h"
#include "Controllers/MainWindowController/MainWindowFrame.h"
#include "Extensions/LiveProgramId.h"
#include "Extensions/Views/WindowOrder.h"
#include "Infrastructures/Logger.h"
#include "Managers/BrowserUrlObserver/IgnoreLiveRegistry.h"

#include <QApplication>
#include <QLineEdit>
#include <QUrl>
#include <algorithm>

namespace {

QString withId(const char *message, const QString &liveProgramId)
{
    return QString::fromLatin1(message) + QStringLiteral(" (") + liveProgramId + QStringLiteral(")");
}

QString absoluteString(const QUrl &url)
{
    return url.toString(QUrl::FullyEncoded);
}

// A window the user sees as one: menus, tool tips and other pop-ups are
// left out.
bool isWindowLike(const QWidget *widget)
{
    switch (widget->windowType()) {
    case Qt::Window:
    case Qt::Dialog:
    case Qt::Sheet:
    case Qt::Drawer:
    case Qt::Tool:
        return true;
    default:
        return false;
    }
}

} // namespace

void AppDelegate::browserUrlObserverDidGetUrl(BrowserUrlObserverType *, const QUrl &url)
{
    const QString address = absoluteString(url);
    LOG_DEBUG(address);
    const std::optional<QString> liveProgramId = LiveProgramId::find(address);
    if (!liveProgramId)
        return;
    if (hasWindowShowingLive(url)) {
        LOG_DEBUG(withId("Already connected.", *liveProgramId));
        focusWindowIfNeeded(*liveProgramId);
        return;
    }
    if (m_ignoreLiveRegistry->isIgnored(*liveProgramId)) {
        LOG_DEBUG(withId("Live is recently opened, so skip.", *liveProgramId));
        return;
    }
    m_ignoreLiveRegistry->add(*liveProgramId, openedLiveIgnoreDuration);

    if (MainWindowController *active = activeMainWindowController(); active && !active->contentViewController()->live()) {
        connectLive(active, address);
        return;
    }
    for (const std::unique_ptr<MainWindowController> &controller : m_mainWindowControllers) {
        if (LiveProgramId::find(controller->contentViewController()->liveUrlTextField()->text()) == liveProgramId) {
            connectLive(controller.get(), address);
            return;
        }
    }
    // A user in the middle of a comment keeps the tab in front.
    if (MainWindowController *opened = openNewTab(!isCommentBeingTyped()))
        connectLive(opened, address);
}

bool AppDelegate::hasWindowShowingLive(const QUrl &url) const
{
    const std::optional<QString> liveProgramId = LiveProgramId::find(absoluteString(url));
    return liveProgramId && firstMainWindowControllerShowingLive(*liveProgramId);
}

void AppDelegate::focusWindowIfNeeded(const QString &liveProgramId)
{
    if (!m_enableBrowerTabSelectionSync) {
        LOG_DEBUG(withId("Browser tab selection sync is NOT enabled.", liveProgramId));
        return;
    }
    const QList<MainWindow *> windows = orderedMainWindows();
    if (windows.isEmpty() || !windows.front()->isOnActiveSpace()) {
        LOG_DEBUG(withId("MainWindow is NOT on active space. Skip.", liveProgramId));
        return;
    }
    if (isPresentingWindowExceptForMainWindow()) {
        LOG_DEBUG(withId("Window except for MainWindow is presenting. Skip.", liveProgramId));
        return;
    }
    // The application's main window is its key window here: the window
    // system knows no main window apart from the active one, and any other
    // window in front was caught by the rule above.
    if (const MainWindowController *active = activeMainWindowController(); active && active->window()->isKeyWindow()) {
        LOG_DEBUG(withId("MainWindow has focus. Skip.", liveProgramId));
        return;
    }
    if (m_liveBroughtForwardForTab == liveProgramId) {
        LOG_DEBUG(withId("MainWindow was brought forward for this tab. Skip.", liveProgramId));
        return;
    }
    // The user is in another application, typing into the browser: the
    // window comes forward, but the keyboard stays with them.
    if (MainWindowController *showing = firstMainWindowControllerShowingLive(liveProgramId)) {
        LOG_DEBUG(withId("Show MainWindow.", liveProgramId));
        showing->orderFront();
        m_liveBroughtForwardForTab = liveProgramId;
    }
}

void AppDelegate::browserUrlObserverDidSwitchTab(BrowserUrlObserverType *)
{
    m_liveBroughtForwardForTab.reset();
}

QList<MainWindow *> AppDelegate::orderedMainWindows() const
{
    QList<QWidget *> frames;
    for (const std::unique_ptr<MainWindowController> &controller : m_mainWindowControllers) {
        if (MainWindowFrame *frame = controller->window()->frame(); frame && !frames.contains(frame))
            frames.append(frame);
    }
    // A frame shows one of its tabs: that one is in front, the others lie
    // behind it in tab order.
    QList<MainWindow *> ordered;
    for (QWidget *frameWidget : m_windowOrder->frontToBack(frames)) {
        const auto *frame = static_cast<const MainWindowFrame *>(frameWidget);
        MainWindow *current = frame->currentPage();
        if (current)
            ordered.append(current);
        for (MainWindow *page : frame->pages()) {
            if (page != current)
                ordered.append(page);
        }
    }
    return ordered;
}

MainWindowController *AppDelegate::firstMainWindowControllerShowingLive(const QString &liveProgramId) const
{
    for (const std::unique_ptr<MainWindowController> &controller : m_mainWindowControllers) {
        const std::optional<Live> &live = controller->contentViewController()->live();
        if (live && live->liveProgramId == liveProgramId)
            return controller.get();
    }
    return nullptr;
}

bool AppDelegate::isPresentingWindowExceptForMainWindow()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.begin(), windows.end(), [](const QWidget *window) {
        return window->isVisible() && isWindowLike(window) && !qobject_cast<const MainWindowFrame *>(window)
               && !qobject_cast<const MainWindow *>(window);
    });
}

bool AppDelegate::isCommentBeingTyped() const
{
    return std::any_of(m_mainWindowControllers.begin(), m_mainWindowControllers.end(), [](const auto &controller) {
        return !controller->contentViewController()->commentTextField()->text().isEmpty();
    });
}

void AppDelegate::connectLive(MainWindowController *controller, const QString &address)
{
    MainViewController *view = controller->contentViewController();
    view->liveUrlTextField()->setText(address);
    view->connectLive();
}
