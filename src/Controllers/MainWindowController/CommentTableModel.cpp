/*
 * Serves the shown rows of a message store to a Qt table view while keeping a row count of its own
 * beside the store's. The view sees only that count, which is set at construction and later moves
 * in rowsAppended() and reload(), inside Qt's begin and end notifications. Row reads go to the
 * store under its lock and are held to both the known count and the store's current size, so a
 * store that grew or shrank meanwhile gives an empty answer, not a row out of range. The static
 * helpers at the end need no store: they work from one message alone.
 */
#include "CommentTableModel.h"

#include "CommentTableColumn.h"
#include "Managers/MessageContainer/MessageContainer.h"

CommentTableModel::CommentTableModel(std::shared_ptr<MessageContainer> messageContainer, QObject *parent)
    : QAbstractTableModel(parent)
    , m_messageContainer(std::move(messageContainer))
{
    const MessageContainer::Lock lock = m_messageContainer->lock();
    m_rowCount = int(m_messageContainer->filteredMessages().size());
}

int CommentTableModel::rowCount(const QModelIndex &parent) const
{
    // Cells have no children, so a valid parent gets 0, as Qt expects of a flat table.
    return parent.isValid() ? 0 : m_rowCount;
}

int CommentTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : CommentTableColumn::count;
}

QVariant CommentTableModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || index.column() != CommentTableColumn::comment)
        return {};
    const std::optional<Message> row = message(index.row());
    return row ? QVariant(commentText(*row)) : QVariant();
}

QVariant CommentTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case CommentTableColumn::roomPosition: return QStringLiteral("No");
    case CommentTableColumn::time: return QStringLiteral("Time");
    case CommentTableColumn::comment: return QStringLiteral("Comment");
    case CommentTableColumn::userId: return QStringLiteral("User");
    case CommentTableColumn::premium: return QStringLiteral("Premium");
    default: return QString();
    }
}

template <typename Read>
auto CommentTableModel::readShownRow(int row, Read read) const
    -> std::optional<decltype(read(std::declval<const Message &>()))>
{
    // Decided before the lock is taken. Row -1 of an invalid index ends here, and so does a row
    // the table has not been told of: with 5 known rows and 7 in the store, row 5 gives none.
    if (row < 0 || row >= m_rowCount)
        return std::nullopt;
    const MessageContainer::Lock lock = m_messageContainer->lock();
    const MessageList &shown = m_messageContainer->filteredMessages();
    if (row >= shown.size())
        return std::nullopt;
    // The reader runs while the lock is held and its result is returned by value, so no reference
    // into the store's list outlives the lock.
    return read(shown.at(row));
}

std::optional<Message> CommentTableModel::message(int row) const
{
    return readShownRow(row, [](const Message &shown) { return shown; });
}

std::optional<int64_t> CommentTableModel::messageNo(int row) const
{
    return readShownRow(row, [](const Message &shown) { return shown.messageNo; });
}

QList<int64_t> CommentTableModel::messageNos() const
{
    QList<int64_t> numbers;
    numbers.reserve(m_rowCount);
    const MessageContainer::Lock lock = m_messageContainer->lock();
    const MessageList &shown = m_messageContainer->filteredMessages();
    // With 100 known rows, a store of 103 gives 100 numbers and a store of 97 gives 97.
    const qsizetype known = std::min<qsizetype>(m_rowCount, shown.size());
    for (qsizetype row = 0; row < known; ++row)
        numbers.append(shown.at(row).messageNo);
    return numbers;
}

void CommentTableModel::rowsAppended(qsizetype count)
{
    if (count <= m_rowCount) {
        // Fewer rows than the table knows can only mean the store was
        // emptied or rebuilt behind its back.
        if (count < m_rowCount)
            reload();
        return;
    }
    // Qt wants the first and last new row, both inclusive, and the count changed between the two
    // calls. With 10 known rows, a count of 13 announces rows 10 to 12.
    beginInsertRows({}, m_rowCount, int(count) - 1);
    m_rowCount = int(count);
    endInsertRows();
}

void CommentTableModel::reload()
{
    beginResetModel();
    {
        // The inner scope gives the lock back before endResetModel(), whose signal can make views
        // read rows through this model, which takes the lock again.
        const MessageContainer::Lock lock = m_messageContainer->lock();
        m_rowCount = int(m_messageContainer->filteredMessages().size());
    }
    endResetModel();
}

void CommentTableModel::refreshRow(int row)
{
    if (row < 0 || row >= m_rowCount)
        return;
    emit dataChanged(index(row, 0), index(row, CommentTableColumn::count - 1));
}

QString CommentTableModel::commentText(const Message &message)
{
    if (const SystemMessage *system = message.system())
        return system->message;
    if (const ChatMessage *chat = message.chat())
        return chat->comment;
    if (const DebugMessage *debug = message.debug()) {
        // A count of 3 turns "retry" into "retry x3"; a count of 1 leaves it plain.
        if (debug->repeatCount >= 2)
            return debug->message + QStringLiteral(" x") + QString::number(debug->repeatCount);
        return debug->message;
    }
    return {};
}

std::optional<QUrl> CommentTableModel::giftImageUrl(const Message &message)
{
    const ChatMessage *chat = message.chat();
    if (!chat || !chat->chatType.isGift() || chat->chatType.imageUrl().isEmpty())
        return std::nullopt;
    return chat->chatType.imageUrl();
}
