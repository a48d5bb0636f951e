#pragma once

#include "Models/Message.h"

#include <QList>
#include <memory>
#include <vector>

// The rows of a store, in blocks of a fixed number of rows. A program's rows
// run to hundreds of thousands: appending never moves or copies the rows
// already there, and a copy (the rows a rebuild filters in the background)
// shares the blocks. A shared block is never written: appending to or
// changing the last row of a list first gives the list its own copy of the
// last block, which holds at most one block of rows.
//
// Like any Qt value type, one list is not used from two threads at once;
// copies of it may be, each from its own thread.
class MessageList
{
public:
    qsizetype size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    const Message &at(qsizetype position) const;
    const Message &last() const { return at(m_size - 1); }
    // The last row, to change in place.
    Message &last();

    void append(const Message &row);
    void clear();
    QList<Message> toList() const;

private:
    static constexpr qsizetype blockRows = 1024;
    class Block;

    // The last block, made this list's own.
    Block &ownLastBlock();

    std::vector<std::shared_ptr<Block>> m_blocks;
    qsizetype m_size = 0;
};
