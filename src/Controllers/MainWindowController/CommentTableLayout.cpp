#include "CommentTableLayout.h"

#include <QTableView>

namespace CommentTableLayout {

void configure(QTableView *table, const QList<Column> &columns)
{
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setShowGrid(false);
    table->setWordWrap(true);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A scroll bar that came and went would change the comment column's
    // width, the rows' heights with it, and possibly its own need again.
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    QHeaderView *header = table->horizontalHeader();
    header->setMinimumSectionSize(8);
    header->setStretchLastSection(false);
    for (int column = 0; column < columns.size(); ++column) {
        header->setSectionResizeMode(column, columns.at(column).mode);
        header->resizeSection(column, columns.at(column).width);
    }
}

} // namespace CommentTableLayout
