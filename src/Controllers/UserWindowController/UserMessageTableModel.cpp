/*
 * Serves one user's messages to a table view as a flat model. A whole fresh list goes to
 * setMessages, which tells the view either that rows were appended or that everything changed; the
 * view then asks for counts, header and text, while message() gives the full message behind a row,
 * or none for a row outside the list.
 */
#include "UserMessageTableModel.h"

#include "Controllers/MainWindowController/CommentTableColumn.h"
#include "Controllers/MainWindowController/CommentTableModel.h"

QString UserMessageTableModel::identifier(int column)
{
    switch (column) {
    case roomPosition: return CommentTableColumn::identifier(CommentTableColumn::roomPosition);
    case time: return CommentTableColumn::identifier(CommentTableColumn::time);
    case comment: return CommentTableColumn::identifier(CommentTableColumn::comment);
    default: return QString();
    }
}

int UserMessageTableModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent means a cell, and the cells of a flat table have no children.
    return parent.isValid() ? 0 : int(m_messages.size());
}

int UserMessageTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : columnCountValue;
}

QVariant UserMessageTableModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || index.column() != comment)
        return {};
    const std::optional<Message> row = message(index.row());
    return row ? QVariant(CommentTableModel::commentText(*row)) : QVariant();
}

QVariant UserMessageTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case roomPosition: return QStringLiteral("No");
    case time: return QStringLiteral("Time");
    case comment: return QStringLiteral("Comment");
    default: return QString();
    }
}

std::optional<Message> UserMessageTableModel::message(int row) const
{
    if (row < 0 || row >= m_messages.size())
        return std::nullopt;
    return m_messages.at(row);
}

void UserMessageTableModel::setMessages(QList<Message> messages)
{
    // A user's comments only grow while the window is open: new ones are
    // inserted at the end, so the table keeps its place and its selection.
    if (extends(messages, m_messages)) {
        if (messages.size() == m_messages.size())
            return;
        // Both row numbers are inclusive: with 3 known and 5 new messages, rows 3 to 4 are
        // inserted.
        beginInsertRows({}, int(m_messages.size()), int(messages.size()) - 1);
        m_messages = std::move(messages);
        endInsertRows();
        return;
    }
    beginResetModel();
    m_messages = std::move(messages);
    endResetModel();
}

// Compares only the first and the last known number, not those between: 4, 7, 9 is extended by 4,
// 7, 9, 12. An empty known list gives false, so the first fill is a reset.
bool UserMessageTableModel::extends(const QList<Message> &longer, const QList<Message> &shorter)
{
    if (shorter.isEmpty() || longer.size() < shorter.size())
        return false;
    return longer.first().messageNo == shorter.first().messageNo
        && longer.at(shorter.size() - 1).messageNo == shorter.last().messageNo;
}
