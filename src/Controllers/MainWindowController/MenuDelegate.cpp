#include "MenuDelegate.h"

#include "CommentTableModel.h"
#include "Managers/MessageContainer/MessageList.h"

#include <QStringList>
#include <algorithm>

std::optional<QString> MenuDelegate::copyText(const MessageList &shownRows, const QList<int> &rowIndexes)
{
    QList<int> rows;
    for (int row : rowIndexes) {
        if (row >= 0 && row < shownRows.size())
            rows.append(row);
    }
    if (rows.isEmpty())
        return std::nullopt;
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    QStringList lines;
    lines.reserve(rows.size());
    for (int row : std::as_const(rows))
        lines.append(CommentTableModel::commentText(shownRows.at(row)));
    return lines.join(QLatin1Char('\n'));
}
