/*
 * Holds one page's titles, content and pending focus, and leaves its place on screen to the frame
 * it is a page of. The frame sets and clears m_frame as the page joins and leaves, so the methods
 * that need it do nothing, or return an empty or false result, while there is none. Title setters
 * emit titlesChanged(), on which the frame reads the values back. closeEvent() announces the
 * closing first and leaves the frame last.
 */
#include "MainWindow.h"

#include "MainWindowFrame.h"

#include <QApplication>
#include <QCloseEvent>
#include <QVBoxLayout>
#include <utility>

MainWindow::MainWindow(QWidget *contentView)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setContentView(contentView);
    // The frame sets m_frame through insertPage() and deletes itself once its last page leaves, so
    // the pointer needs no keeping here.
    new MainWindowFrame(this);
}

MainWindow::~MainWindow()
{
    if (m_frame)
        m_frame->removePage(this);
}

void MainWindow::setContentView(QWidget *contentView)
{
    if (m_contentView == contentView)
        return;
    // Deleting the old content also takes it out of the layout; the check above keeps a widget
    // that is set twice from being deleted and then added.
    delete m_contentView;
    m_contentView = contentView;
    if (contentView)
        layout()->addWidget(contentView);
}

void MainWindow::setTitle(const QString &title)
{
    setWindowTitle(title);
    emit titlesChanged();
}

void MainWindow::setTabTitle(const QString &tabTitle)
{
    m_tabTitle = tabTitle;
    emit titlesChanged();
}

void MainWindow::setTabMarks(const QString &tabMarks)
{
    m_tabMarks = tabMarks;
    emit titlesChanged();
}

void MainWindow::setTabToolTip(const std::optional<QString> &toolTip)
{
    m_tabToolTip = toolTip;
    emit titlesChanged();
}

QList<MainWindow *> MainWindow::tabbedWindows() const
{
    return m_frame ? m_frame->pages() : QList<MainWindow *>();
}

void MainWindow::addTabbedWindow(MainWindow *window, OrderingMode ordered)
{
    if (!m_frame || !window || window == this || window->m_closed)
        return;
    // With pages A, B, C and this window B, the anchor is 1: a window from another frame goes in
    // at 2 for above and at 1 for below.
    const int anchor = m_frame->pages().indexOf(this);
    m_frame->insertPage(ordered == OrderingMode::above ? anchor + 1 : anchor, window);
}

QRect MainWindow::windowFrame() const
{
    if (!m_frame)
        return {};
    return QRect(m_frame->pos(), m_frame->size());
}

void MainWindow::setWindowFrame(const QRect &frame)
{
    if (!m_frame)
        return;
    m_frame->resize(frame.size());
    m_frame->move(frame.topLeft());
}

void MainWindow::makeKeyAndOrderFront()
{
    bringForward(Keyboard::take);
}

void MainWindow::orderFront()
{
    bringForward(Keyboard::leave);
}

void MainWindow::bringForward(Keyboard keyboard)
{
    if (!m_frame)
        return;
    m_frame->setCurrentPage(this);
    // A frame shown again must not be handed the keyboard by the window
    // manager either, unless it is asked for; else only the user's own
    // activation moves it.
    const bool showedWithoutActivating = m_frame->testAttribute(Qt::WA_ShowWithoutActivating);
    if (keyboard == Keyboard::leave)
        m_frame->setAttribute(Qt::WA_ShowWithoutActivating);
    // Clears the minimised bit alone, so a maximised frame comes back maximised.
    m_frame->setWindowState(m_frame->windowState() & ~Qt::WindowMinimized);
    m_frame->show();
    m_frame->setAttribute(Qt::WA_ShowWithoutActivating, showedWithoutActivating);
    m_frame->raise();
    if (keyboard == Keyboard::take)
        m_frame->activateWindow();
}

bool MainWindow::isKeyWindow() const
{
    return m_frame && m_frame->isActiveWindow() && m_frame->currentPage() == this;
}

bool MainWindow::isOnActiveSpace() const
{
    return m_frame && m_frame->isVisible() && !m_frame->isMinimized();
}

void MainWindow::requestNewTab()
{
    emit newTabRequested();
}

void MainWindow::focusWhenSelected(QWidget *field, Qt::FocusReason reason)
{
    if (!field)
        return;
    MainWindow *window = containing(field);
    if (window && !window->isSelectedTab()) {
        window->m_pendingFocus = field;
        window->m_pendingFocusReason = reason;
        return;
    }
    // The field takes the focus now, so an older request must not take it back when this tab is
    // next selected.
    if (window)
        window->m_pendingFocus.clear();
    field->setFocus(reason);
}

MainWindow *MainWindow::containing(QWidget *widget)
{
    for (QWidget *ancestor = widget; ancestor; ancestor = ancestor->parentWidget()) {
        if (auto *window = qobject_cast<MainWindow *>(ancestor))
            return window;
    }
    return nullptr;
}

bool MainWindow::isSelectedTab() const
{
    return m_frame && m_frame->currentPage() == this;
}

void MainWindow::tabSelected()
{
    // Emptying the request before using it makes it count once; a field deleted in the meantime
    // reads as null and is skipped.
    if (const QPointer<QWidget> field = std::exchange(m_pendingFocus, nullptr))
        field->setFocus(m_pendingFocusReason);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (m_closed) {
        event->ignore();
        return;
    }
    // Set before the signal, so a close() called by a listener ends in the check above and
    // willClose() goes out once. The page leaves its frame after the signal, so listeners still
    // find it there.
    m_closed = true;
    event->accept();
    emit willClose();
    if (m_frame)
        m_frame->removePage(this);
}
