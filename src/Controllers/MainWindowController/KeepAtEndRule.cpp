#include "KeepAtEndRule.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>

namespace KeepAtEndRule {

bool isAtEnd(const QTableView *table)
{
    // The header knows every row's height at once; the scroll bar's range
    // follows only with the next layout.
    const double documentHeight = table->verticalHeader()->length();
    const double visibleBottom = table->verticalScrollBar()->value() + table->viewport()->height();
    return visibleBottom + margin >= documentHeight;
}

} // namespace KeepAtEndRule
