#pragma once

#include "Models/Message.h"

#include <QAbstractTableModel>
#include <QList>
#include <QUrl>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

class MessageContainer;

// The comment table's rows: the shown rows of one message store. The store
// changes first and the table is told afterwards, on the main thread, so the
// model answers with the row count the table was last told and reads rows
// only within it.
class CommentTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit CommentTableModel(std::shared_ptr<MessageContainer> messageContainer, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    // The comment column's text (for accessibility and tests); the cells draw
    // everything themselves.
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // A copy of shown row `row`, read under the store's lock; none outside
    // the rows the table knows.
    std::optional<Message> message(int row) const;
    // The message number of shown row `row`, read the same way.
    std::optional<int64_t> messageNo(int row) const;

    // The message numbers of the rows the table knows, in row order, read
    // under the store's lock once.
    QList<int64_t> messageNos() const;

    // The store now shows `count` rows, the ones past the known count new at the end.
    void rowsAppended(qsizetype count);
    // Every row may have changed: the table starts over from the store.
    void reload();
    // One row changed in place.
    void refreshRow(int row);

    // The text of a row's comment column: a repeated debug line ends in " x" and its count.
    static QString commentText(const Message &message);
    // The picture a gift row's comment column shows; none for other rows and
    // for a gift without one.
    static std::optional<QUrl> giftImageUrl(const Message &message);

private:
    // What `read` takes from shown row `row` under the store's lock; none
    // outside the rows the table knows.
    template <typename Read>
    auto readShownRow(int row, Read read) const -> std::optional<decltype(read(std::declval<const Message &>()))>;

    std::shared_ptr<MessageContainer> m_messageContainer;
    int m_rowCount = 0;
};
