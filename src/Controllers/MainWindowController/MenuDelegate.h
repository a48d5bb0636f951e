#pragma once

#include <QList>
#include <QString>
#include <optional>

class MessageList;

// The comment table's context menu. For now only the copy text of rows,
// which the table's copy command shares with the menu's copy item.
class MenuDelegate
{
public:
    // One line per given row that lies within `shownRows`, in ascending row
    // order, joined with "\n"; none when no given row lies within them.
    static std::optional<QString> copyText(const MessageList &shownRows, const QList<int> &rowIndexes);
};
