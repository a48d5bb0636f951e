/*
 * Shows main windows as tabs and keeps tab text, marks, tool tip and window title in step with
 * them. insertPage() and removePage() are the two ends of a page's stay: they set and clear its
 * frame pointer and its titlesChanged() connection. The frame does not own its pages, but it does
 * end itself when the last one leaves. Close requests go through each page's own close(), which
 * leads back to removePage().
 */
#include "MainWindowFrame.h"

#include "Controllers/MainMenu/MainMenu.h"
#include "Extensions/Views/PlainText.h"
#include "L10n.h"
#include "MainWindow.h"
#include "TabMarkSlot.h"

#include <QCloseEvent>
#include <QMenuBar>
#include <QPointer>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <algorithm>

MainWindowFrame::MainWindowFrame(MainWindow *firstPage)
    : m_tabs(new QTabWidget(this))
    , m_newTabButton(new QToolButton(m_tabs))
{
    m_tabs->setDocumentMode(true);
    m_tabs->setTabsClosable(true);
    m_tabs->setTabBarAutoHide(true);
    m_tabs->tabBar()->setElideMode(Qt::ElideRight);
    m_newTabButton->setText(QStringLiteral("+"));
    m_newTabButton->setAutoRaise(true);
    m_newTabButton->setToolTip(MainMenu::withoutMnemonic(L10n::menuNewTab()));
    m_tabs->setCornerWidget(m_newTabButton, Qt::TopRightCorner);
    setCentralWidget(m_tabs);
    resize(defaultSize);

    connect(m_newTabButton, &QToolButton::clicked, this, [this] {
        if (MainWindow *page = currentPage())
            page->requestNewTab();
    });
    // QTabWidget only reports the click and removes nothing itself; the tab goes when the page's
    // closeEvent() calls removePage().
    connect(m_tabs, &QTabWidget::tabCloseRequested, this, [this](int index) {
        if (auto *page = qobject_cast<MainWindow *>(m_tabs->widget(index)))
            page->close();
    });
    connect(m_tabs, &QTabWidget::currentChanged, this, &MainWindowFrame::currentPageChanged);
    // Comes after the connections because adding the first tab makes it current, and
    // currentPageChanged() should hear of that.
    insertPage(0, firstPage);
}

MainWindowFrame::~MainWindowFrame()
{
    // The pages belong to their controllers, never to the frame.
    for (MainWindow *page : pages()) {
        // Without this the tab widget would delete the pages as its children, and they would keep
        // a pointer to a frame that is gone.
        page->setFrame(nullptr);
        page->setParent(nullptr);
    }
}

QList<MainWindow *> MainWindowFrame::pages() const
{
    QList<MainWindow *> pages;
    for (int index = 0; index < m_tabs->count(); ++index) {
        if (auto *page = qobject_cast<MainWindow *>(m_tabs->widget(index)))
            pages.append(page);
    }
    return pages;
}

MainWindow *MainWindowFrame::currentPage() const
{
    return qobject_cast<MainWindow *>(m_tabs->currentWidget());
}

void MainWindowFrame::setCurrentPage(MainWindow *page)
{
    if (m_tabs->indexOf(page) >= 0)
        m_tabs->setCurrentWidget(page);
}

void MainWindowFrame::setMainMenu(const MainMenu &menu)
{
    menuBar()->clear();
    menu.addTo(menuBar());
}

void MainWindowFrame::insertPage(int index, MainWindow *page)
{
    // A page has one frame at a time; leaving the previous one may empty it, and then that frame
    // goes away.
    if (MainWindowFrame *previous = page->frame(); previous && previous != this)
        previous->removePage(page);
    page->setFrame(this);
    const int inserted = m_tabs->insertTab(std::clamp(index, 0, int(m_tabs->count())), page, QString());
    QTabBar *tabBar = m_tabs->tabBar();
    // The marks stand on the side of the title away from the close button.
    const QTabBar::ButtonPosition markSide = markSlotSide();
    // The slot aligns its marks towards the title: with the close button on the right, the slot is
    // on the left and aligns right.
    tabBar->setTabButton(inserted, markSide,
                         new TabMarkSlot(markSide == QTabBar::LeftSide ? Qt::AlignRight : Qt::AlignLeft, tabBar));
    connect(page, &MainWindow::titlesChanged, this, [this, page] { updatePage(page); });
    updatePage(page);
}

void MainWindowFrame::removePage(MainWindow *page)
{
    const int index = m_tabs->indexOf(page);
    if (index < 0)
        return;
    // Ends the title updates, so a page moved to another frame no longer reports to this one.
    disconnect(page, nullptr, this, nullptr);
    m_tabs->removeTab(index);
    page->setFrame(nullptr);
    page->setParent(nullptr);
    if (m_tabs->count() > 0) {
        updateTitle();
        return;
    }
    hide();
    // Deferred because this can run inside the frame's own closeEvent() or a signal of its tab
    // bar, which must still return into a living object.
    deleteLater();
}

void MainWindowFrame::updatePage(MainWindow *page)
{
    const int index = m_tabs->indexOf(page);
    if (index < 0)
        return;
    m_tabs->setTabText(index, PlainText::label(page->tabTitle()));
    if (auto *marks = qobject_cast<TabMarkSlot *>(m_tabs->tabBar()->tabButton(index, markSlotSide())))
        marks->setMarks(page->tabMarks());
    m_tabs->setTabToolTip(index, PlainText::toolTip(page->tabToolTip().value_or(QString())));
    updateTitle();
}

// insertPage() and updatePage() both ask here, so the slot is looked up on the side where it was
// put.
QTabBar::ButtonPosition MainWindowFrame::markSlotSide() const
{
    const auto closeSide = QTabBar::ButtonPosition(
        m_tabs->tabBar()->style()->styleHint(QStyle::SH_TabBar_CloseButtonPosition, nullptr, m_tabs->tabBar()));
    return closeSide == QTabBar::LeftSide ? QTabBar::RightSide : QTabBar::LeftSide;
}

void MainWindowFrame::updateTitle()
{
    // Reads the current page, whichever page changed, so a new title in a background tab leaves
    // the window's title as it is.
    if (MainWindow *page = currentPage())
        setWindowTitle(PlainText::windowTitle(page->title()));
}

void MainWindowFrame::currentPageChanged()
{
    updateTitle();
    // Hands over the focus that a field asked for while this tab was hidden.
    if (MainWindow *page = currentPage())
        page->tabSelected();
}

void MainWindowFrame::closeEvent(QCloseEvent *event)
{
    // Closing the window closes every tab in it, each the way a single
    // main window closes.
    const QPointer<MainWindowFrame> alive(this);
    // pages() returns a list of its own, so tabs removed by close() do not shift the loop. What a
    // close sets off may destroy this frame, hence the check before going on.
    for (MainWindow *page : pages()) {
        page->close();
        if (!alive)
            return;
    }
    event->accept();
}
