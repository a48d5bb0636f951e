#pragma once

#include "Models/Message.h"

#include <QAbstractTableModel>
#include <QList>
#include <optional>

// The rows of a user window's table: one user's comments, a copy the window
// replaces whenever it reloads. Three columns: room position, time, comment.
class UserMessageTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { roomPosition, time, comment };
    static constexpr int columnCountValue = 3;

    using QAbstractTableModel::QAbstractTableModel;

    // "RoomPositionColumn", "TimeColumn", "CommentColumn": the main table's
    // identifiers of the same columns.
    static QString identifier(int column);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    // The comment column's text (for accessibility and tests); the cells
    // draw everything themselves.
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    const QList<Message> &messages() const { return m_messages; }
    std::optional<Message> message(int row) const;
    // The rows become `messages`: the ones past the known rows are inserted
    // when the known rows are their beginning, else the table starts over.
    void setMessages(QList<Message> messages);

private:
    static bool extends(const QList<Message> &longer, const QList<Message> &shorter);

    QList<Message> m_messages;
};
