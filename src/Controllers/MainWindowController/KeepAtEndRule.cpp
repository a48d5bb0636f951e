#include "KeepAtEndRule.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>

namespace KeepAtEndRule {

bool isAtEnd(const QTableView *table)
{
    return isAtEnd(table, table->viewport()->height());
}

bool isAtEnd(const QTableView *table, int viewportHeight)
{
    // The header knows every row's height at once; the scroll bar's range
    // follows only with the next layout.
    const double documentHeight = table->verticalHeader()->length();
    const double visibleBottom = table->verticalScrollBar()->value() + viewportHeight;
    return visibleBottom + margin >= documentHeight;
}

} // namespace KeepAtEndRule
