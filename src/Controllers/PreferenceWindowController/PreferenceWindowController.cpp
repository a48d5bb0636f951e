/*
 * Builds a fixed-size window whose toolbar switches between two shared panes. A click on a toolbar
 * action goes to changeViewController, which maps the action's object name to a pane; showPane
 * then swaps that pane into the content layout, refits the window and sets the check marks. Panes
 * are only lent to the window: while shown they are its children, and they are detached before
 * another takes their place or the window is destroyed.
 */
#include "PreferenceWindowController.h"

#include "GeneralViewController.h"
#include "Infrastructures/Logger.h"
#include "L10n.h"
#include "MuteViewController.h"
#include "PreferenceWindow.h"
#include "StoryBoards.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QIcon>
#include <QScreen>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

// The order matters: the toolbar and the action group must exist before addToolbarItem, the
// content layout before showPane, and showPane must size the window before centerWindow places it.
PreferenceWindowController::PreferenceWindowController(QObject *parent)
    : QObject(parent)
    , m_window(std::make_unique<PreferenceWindow>())
{
    m_window->setWindowTitle(QApplication::applicationDisplayName());
    m_toolbar = new QToolBar(m_window.get());
    m_toolbar->setObjectName(QStringLiteral("toolbar"));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolbar->setIconSize(QSize(16, 16)); // the size both icons have
    // The window's own context menu would offer to hide the toolbar.
    m_window->setContextMenuPolicy(Qt::NoContextMenu);
    m_window->addToolBar(Qt::TopToolBarArea, m_toolbar);
    m_toolbarItems = new QActionGroup(this);
    m_toolbarItems->setExclusive(true);

    const QStyle *style = m_window->style();
    addToolbarItem(generalToolbarItem, L10n::general(),
                   QIcon::fromTheme(QStringLiteral("preferences-system"),
                                    style->standardIcon(QStyle::SP_FileDialogDetailedView)));
    addToolbarItem(muteToolbarItem, L10n::mute(),
                   QIcon::fromTheme(QStringLiteral("audio-volume-muted"),
                                    style->standardIcon(QStyle::SP_MediaVolumeMuted)));

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("contentView"));
    m_contentLayout = new QVBoxLayout(content);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_window->setCentralWidget(content);

    showPane(&GeneralViewController::shared(), QString::fromLatin1(generalToolbarItem));
    centerWindow();
}

PreferenceWindowController::~PreferenceWindowController()
{
    // The panes are the application's; the window must not take them along.
    if (m_pane)
        m_pane->setParent(nullptr);
    LOG_DEBUG(QString());
}

PreferenceWindowController &PreferenceWindowController::shared()
{
    // release() leaves no owner here, so static destruction at exit does not run the controller's
    // destructor.
    static PreferenceWindowController *const controller =
        StoryboardScene::PreferenceWindowController::preferenceWindowController.instantiate().release();
    return *controller;
}

PreferenceWindow *PreferenceWindowController::window() const
{
    return m_window.get();
}

QAction *PreferenceWindowController::addToolbarItem(const char *identifier, const QString &label, const QIcon &icon)
{
    // An action whose parent is an action group joins that group, which is how showPane and
    // selectedItemIdentifier find it later.
    auto *item = new QAction(icon, label, m_toolbarItems);
    item->setObjectName(QString::fromLatin1(identifier));
    item->setCheckable(true);
    m_toolbar->addAction(item);
    // Connected to triggered, not toggled: setChecked in showPane emits only toggled, so marking
    // an item does not lead back here.
    connect(item, &QAction::triggered, this, [this, item] { changeViewController(item); });
    return item;
}

void PreferenceWindowController::showWindow()
{
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void PreferenceWindowController::changeViewController(QAction *sender)
{
    if (!sender)
        return;
    const QString identifier = sender->objectName();
    if (identifier == QLatin1String(generalToolbarItem))
        showPane(&GeneralViewController::shared(), identifier);
    else if (identifier == QLatin1String(muteToolbarItem))
        showPane(&MuteViewController::shared(), identifier);
}

void PreferenceWindowController::showPane(QWidget *pane, const QString &identifier)
{
    // The destructor detaches only the current pane, so the previous one must leave the window
    // here or it would be deleted with it. Choosing the pane already shown skips this.
    if (m_pane && m_pane != pane) {
        m_contentLayout->removeWidget(m_pane);
        m_pane->hide();
        m_pane->setParent(nullptr);
    }
    m_pane = pane;
    m_contentLayout->addWidget(pane);
    pane->show();

    // The window keeps its top edge: its top-left stays and only its size
    // follows the pane (the title bar lies outside this size here).
    const QPoint topLeft = m_window->pos();
    // The larger of hint and minimum counts in each direction: a hint of 480x300 with a minimum of
    // 500x200 gives 500x300, and a 44 high toolbar makes the window 500x344.
    const QSize paneSize = pane->sizeHint().expandedTo(pane->minimumSize());
    m_window->setFixedSize(paneSize.width(), paneSize.height() + toolbarHeight());
    m_window->move(topLeft);

    for (QAction *item : m_toolbarItems->actions())
        item->setChecked(item->objectName() == identifier);
}

int PreferenceWindowController::toolbarHeight() const
{
    // isHidden() rather than !isVisible(): before the window is first shown the toolbar is not
    // visible yet, but its height must already count in the constructor's showPane.
    if (!m_window || !m_window->centralWidget() || !m_toolbar || m_toolbar->isHidden())
        return 0;
    return m_toolbar->sizeHint().height();
}

QString PreferenceWindowController::selectedItemIdentifier() const
{
    // Empty when showPane was given an identifier that neither item has.
    const QAction *checked = m_toolbarItems->checkedAction();
    return checked ? checked->objectName() : QString();
}

void PreferenceWindowController::centerWindow()
{
    const QScreen *screen = m_window->screen() ? m_window->screen() : QApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = m_window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    m_window->move(frame.topLeft());
}
