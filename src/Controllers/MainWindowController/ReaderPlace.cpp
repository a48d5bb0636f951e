/*
 * Turns a table's scroll position, current row and selection into message numbers, and back into
 * rows after a reload. take() has to run while the old rows are still in place, and restore() once
 * the model holds the new ones, in the order of `messageNos`. restore() walks that list once and
 * applies the selection before the scrolling.
 */
#include "ReaderPlace.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QTableView>

ReaderPlace ReaderPlace::take(const QTableView *table, const MessageNoOfRow &messageNoOfRow)
{
    ReaderPlace place;
    if (const int top = table->rowAt(0); top >= 0) {
        place.m_topMessageNo = messageNoOfRow(top);
        // A row cut off at the top has a negative viewport position: at -12, the offset is 12
        // pixels.
        place.m_topOffset = -table->rowViewportPosition(top);
    }
    if (const QModelIndex current = table->currentIndex(); current.isValid())
        place.m_currentMessageNo = messageNoOfRow(current.row());
    if (const QItemSelectionModel *selection = table->selectionModel()) {
        for (const QModelIndex &row : selection->selectedRows()) {
            if (const std::optional<int64_t> messageNo = messageNoOfRow(row.row()))
                place.m_selectedMessageNos.insert(*messageNo);
        }
    }
    return place;
}

void ReaderPlace::restore(QTableView *table, const QList<int64_t> &messageNos) const
{
    const QAbstractItemModel *model = table->model();
    const int lastColumn = model->columnCount() - 1;
    std::optional<int> topRow;
    std::optional<int> currentRow;
    QItemSelection selection;
    // Selected rows next to each other make one range.
    int selectedFrom = -1;
    // `end` is the row after the range: with rows 2 to 4 selected, row 5 closes the range 2 to 4.
    // Without an open range nothing is added.
    const auto closeSelectedRange = [&](int end) {
        if (selectedFrom >= 0)
            selection.select(model->index(selectedFrom, 0), model->index(end - 1, lastColumn));
        selectedFrom = -1;
    };
    for (int row = 0; row < messageNos.size(); ++row) {
        const int64_t messageNo = messageNos.at(row);
        // An empty optional equals no number, so a place without a top row leaves topRow unset.
        if (messageNo == m_topMessageNo)
            topRow = row;
        if (messageNo == m_currentMessageNo)
            currentRow = row;
        if (m_selectedMessageNos.contains(messageNo)) {
            if (selectedFrom < 0)
                selectedFrom = row;
        } else {
            closeSelectedRange(row);
        }
    }
    // Closes a range that reaches the last row, as no unselected row follows it.
    closeSelectedRange(int(messageNos.size()));

    if (QItemSelectionModel *selectionModel = table->selectionModel()) {
        // NoUpdate moves the current row without touching the selection.
        if (currentRow)
            selectionModel->setCurrentIndex(model->index(*currentRow, 0), QItemSelectionModel::NoUpdate);
        if (!selection.isEmpty())
            selectionModel->select(selection, QItemSelectionModel::ClearAndSelect);
    }
    if (topRow) {
        // The scroll range follows the rows' heights only after a layout.
        table->doItemsLayout();
        table->verticalScrollBar()->setValue(table->verticalHeader()->sectionPosition(*topRow) + m_topOffset);
    }
}
