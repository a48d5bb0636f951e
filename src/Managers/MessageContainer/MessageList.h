#pragma once

#include "Models/Message.h"

#include <QList>
#include <memory>
#include <vector>

// The rows of a store. A program's rows run to hundreds of thousands, and a
// store keeps them twice over: all rows, and the rows its table shows.
//
// So a list holds its rows by reference. The rows themselves lie in row
// stores: a list appends the rows it is given into a store of its own, and
// a row appended from another list (appendShared) stays where it lies, the
// two lists then holding one row. A row is never changed once another list
// may hold it: changing the last row of a list first gives that list a copy
// of its own.
//
// Appending never moves or copies rows already there, and a copy of a list
// (the rows a rebuild filters in the background, the rows a search reads)
// shares the row references, in blocks of a fixed number of them; appending
// to a list whose last block is shared first gives the list its own copy of
// that block.
//
// Like any Qt value type, one list is not used from two threads at once;
// copies of it may be, each from its own thread.
class MessageList
{
public:
    MessageList() = default;
    MessageList(const MessageList &other);
    MessageList(MessageList &&other) noexcept = default;
    MessageList &operator=(const MessageList &other);
    MessageList &operator=(MessageList &&other) noexcept = default;
    ~MessageList();

    qsizetype size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    const Message &at(qsizetype position) const { return *rowAt(position); }
    const Message &last() const { return at(m_size - 1); }
    // The last row, to change in place.
    Message &last();

    void append(const Message &row);
    // Appends the row at `position` of `other`, which both lists then hold.
    void appendShared(const MessageList &other, qsizetype position);
    void clear();
    QList<Message> toList() const;

private:
    static constexpr qsizetype blockRows = 1024;
    class Block;
    class RowStore;

    const Message *rowAt(qsizetype position) const;
    void appendRow(const Message *row);
    // The store this list appends its own rows to.
    RowStore &ownStore();
    void hold(const std::shared_ptr<RowStore> &store);
    // The last block, made this list's own.
    Block &ownLastBlock();

    std::vector<std::shared_ptr<Block>> m_blocks;
    qsizetype m_size = 0;
    // Where this list's own rows lie; no other list appends to it.
    std::shared_ptr<RowStore> m_store;
    // Every other store a row of this list lies in.
    std::vector<std::shared_ptr<RowStore>> m_heldStores;
};
