#include "ClickTableView.h"

#include "Controllers/MainWindowController/KeepAtEndRule.h"
#include "TableScrollBar.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <algorithm>
#include <utility>

ClickTableView::ClickTableView(QWidget *parent)
    : QTableView(parent)
    , m_copyAction(new QAction(this))
{
    setVerticalScrollBar(new TableScrollBar(Qt::Vertical, this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // The 16-point rules of the scroll buttons and the keep-at-end rule count
    // pixels, not rows.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    connect(m_copyAction, &QAction::triggered, this, &ClickTableView::copy);
    updateCopyActionEnabled();
}

void ClickTableView::setCopyHandler(std::function<void(const QList<int> &rows)> handler)
{
    m_copyHandler = std::move(handler);
    updateCopyActionEnabled();
}

QList<int> ClickTableView::selectedRowIndexes() const
{
    QList<int> rows;
    if (!selectionModel())
        return rows;
    for (const QItemSelectionRange &range : selectionModel()->selection()) {
        for (int row = range.top(); row <= range.bottom(); ++row)
            rows.append(row);
    }
    std::sort(rows.begin(), rows.end());
    // unique() drops only neighbouring duplicates, so the sort has to come first: ranges 4-5 and
    // 1-2 give 4, 5, 1, 2, then 1, 2, 4, 5.
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

void ClickTableView::copy()
{
    if (!m_copyHandler)
        return;
    const QList<int> rows = selectedRowIndexes();
    if (!rows.isEmpty())
        m_copyHandler(rows);
}

bool ClickTableView::canCopy() const
{
    return m_copyHandler && selectionModel() && selectionModel()->hasSelection();
}

void ClickTableView::updateCopyActionEnabled()
{
    m_copyAction->setEnabled(canCopy());
}

void ClickTableView::setModel(QAbstractItemModel *model)
{
    m_rowsChangedOtherwise = true;
    disconnect(m_modelResetObservation);
    QTableView::setModel(model);
    // A reset empties the selection without a selection signal.
    if (model)
        m_modelResetObservation = connect(model, &QAbstractItemModel::modelReset, this,
                                          &ClickTableView::updateCopyActionEnabled);
    updateCopyActionEnabled();
}

void ClickTableView::setSelectionModel(QItemSelectionModel *selectionModel)
{
    QTableView::setSelectionModel(selectionModel);
    if (selectionModel)
        connect(selectionModel, &QItemSelectionModel::selectionChanged, this,
                &ClickTableView::updateCopyActionEnabled);
    updateCopyActionEnabled();
}

void ClickTableView::doItemsLayout()
{
    const std::optional<int> firstAppended = std::exchange(m_firstAppendedRow, std::nullopt);
    if (std::exchange(m_rowsChangedOtherwise, false) || !firstAppended) {
        QTableView::doItemsLayout();
        return;
    }
    // The item view's own layout would repaint every row; the rows above
    // the new ones have not changed.
    updateGeometries();
    const int top = rowViewportPosition(*firstAppended);
    const int height = viewport()->height();
    if (top < height)
        viewport()->update(QRect(0, std::max(0, top), viewport()->width(), height - std::max(0, top)));
}

void ClickTableView::reset()
{
    m_rowsChangedOtherwise = true;
    QTableView::reset();
}

void ClickTableView::rowsInserted(const QModelIndex &parent, int start, int end)
{
    if (!parent.isValid() && model() && end == model()->rowCount() - 1)
        m_firstAppendedRow = std::min(start, m_firstAppendedRow.value_or(start));
    else
        m_rowsChangedOtherwise = true;
    QTableView::rowsInserted(parent, start, end);
}

void ClickTableView::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end)
{
    m_rowsChangedOtherwise = true;
    QTableView::rowsAboutToBeRemoved(parent, start, end);
}

bool ClickTableView::event(QEvent *event)
{
    // A new font, style or direction moves every row: the item view lays
    // them out again, and that layout repaints them all.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange
        || event->type() == QEvent::LayoutDirectionChange)
        m_rowsChangedOtherwise = true;
    // The focused table answers the copy key itself, before a window-wide
    // copy shortcut can take it.
    if (event->type() == QEvent::ShortcutOverride
        && static_cast<QKeyEvent *>(event)->matches(QKeySequence::Copy)) {
        event->accept();
        return true;
    }
    return QTableView::event(event);
}

bool ClickTableView::viewportEvent(QEvent *event)
{
    if (event->type() != QEvent::Resize || !m_keepsEndOnResize)
        return QTableView::viewportEvent(event);
    // The viewport has its new size already: whether the reader was at the
    // end is measured at the old one, before the table lays itself out again.
    const QSize oldSize = static_cast<QResizeEvent *>(event)->oldSize();
    const bool wasAtEnd = oldSize.isValid() && KeepAtEndRule::isAtEnd(this, oldSize.height());
    const bool handled = QTableView::viewportEvent(event);
    if (wasAtEnd)
        scrollToBottom();
    return handled;
}

void ClickTableView::keyPressEvent(QKeyEvent *event)
{
    // Replaces the item view's own copy, which would copy the current cell.
    if (event->matches(QKeySequence::Copy)) {
        copy();
        // Accepted even when nothing was copied, so the key does not travel on to a parent widget.
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void ClickTableView::mousePressEvent(QMouseEvent *event)
{
    // Stored before the base call, whose signals can already lead a slot to clickedRow(). An
    // invalid index has row -1.
    m_clickedRow = indexAt(event->position().toPoint()).row();
    QTableView::mousePressEvent(event);
}

void ClickTableView::mouseReleaseEvent(QMouseEvent *event)
{
    // The item view settles the selection of the click first; the click's
    // own rules then work on the result.
    QTableView::mouseReleaseEvent(event);
    const bool endsDoubleClick = std::exchange(m_releaseEndsDoubleClick, false);
    if (event->button() == Qt::LeftButton && !endsDoubleClick)
        rowClicked(m_clickedRow, event->modifiers());
}

void ClickTableView::mouseDoubleClickEvent(QMouseEvent *event)
{
    m_clickedRow = indexAt(event->position().toPoint()).row();
    QTableView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton) {
        // Raised before the handler runs, so a release delivered while the handler is still busy
        // already finds it.
        m_releaseEndsDoubleClick = true;
        rowDoubleClicked();
    }
}

void ClickTableView::contextMenuEvent(QContextMenuEvent *event)
{
    m_clickedRow = indexAt(event->pos()).row();
    // The QPointer turns null when the menu is destroyed; the base view then gets the request.
    if (m_menu) {
        m_menu->popup(event->globalPos());
        event->accept();
        return;
    }
    QTableView::contextMenuEvent(event);
}

void ClickTableView::rowClicked(int row, Qt::KeyboardModifiers modifiers)
{
    if (m_clickHandler) {
        m_clickHandler();
        return;
    }
    if (allowsMultipleSelection() && (modifiers & (Qt::ShiftModifier | Qt::ControlModifier))) {
        m_lastClickedRow = -1;
        return;
    }
    // -1 must go no further: it would equal an m_lastClickedRow of -1 and deselect an invalid
    // index.
    if (row < 0)
        return;
    // Plain clicks on row 3: the first stores 3, the second deselects and stores -1, the third
    // finds -1 and stores 3 again.
    if (row == m_lastClickedRow) {
        selectionModel()->select(model()->index(row, 0),
                                 QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
        m_lastClickedRow = -1;
    } else {
        m_lastClickedRow = row;
    }
}

void ClickTableView::rowDoubleClicked()
{
    if (m_doubleClickHandler)
        m_doubleClickHandler();
}

bool ClickTableView::allowsMultipleSelection() const
{
    return selectionMode() == QAbstractItemView::ExtendedSelection
        || selectionMode() == QAbstractItemView::MultiSelection;
}
