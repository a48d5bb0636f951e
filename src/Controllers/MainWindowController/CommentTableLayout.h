#pragma once

#include <QHeaderView>
#include <QList>

class QTableView;

// What the comment tables of the main window and the user window share in
// look and behaviour: whole rows selected, several at once; no grid, no
// editing, no horizontal scrolling, a vertical scroll bar that stays; the
// comment wraps; columns of the given widths and resize modes, never
// stretched by the header on its own.
namespace CommentTableLayout {

struct Column {
    int width;
    QHeaderView::ResizeMode mode;
};

void configure(QTableView *table, const QList<Column> &columns);

} // namespace CommentTableLayout
