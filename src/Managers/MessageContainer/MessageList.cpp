#include "MessageList.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <new>

// Room for blockRows rows, of which the first `count` exist. The room is
// left uninitialised, so a block costs memory only as rows arrive.
class MessageList::Block
{
public:
    Block() {}
    Block(const Block &other)
    {
        for (; m_count < other.m_count; ++m_count)
            new (rows() + m_count) Message(other.rows()[m_count]);
    }
    Block &operator=(const Block &) = delete;
    ~Block() { std::destroy_n(rows(), m_count); }

    Message *rows() { return std::launder(reinterpret_cast<Message *>(m_room)); }
    const Message *rows() const { return std::launder(reinterpret_cast<const Message *>(m_room)); }
    qsizetype count() const { return m_count; }

    void append(const Message &row)
    {
        new (rows() + m_count) Message(row);
        ++m_count;
    }

private:
    qsizetype m_count = 0;
    alignas(Message) std::byte m_room[blockRows * sizeof(Message)];
};

const Message &MessageList::at(qsizetype position) const
{
    Q_ASSERT(position >= 0 && position < m_size);
    return m_blocks[size_t(position / blockRows)]->rows()[position % blockRows];
}

Message &MessageList::last()
{
    Q_ASSERT(m_size > 0);
    return ownLastBlock().rows()[(m_size - 1) % blockRows];
}

MessageList::Block &MessageList::ownLastBlock()
{
    std::shared_ptr<Block> &block = m_blocks.back();
    if (block.use_count() > 1)
        block = std::make_shared<Block>(*block);
    else
        // Whoever shared the block has let go of it: what it did with the
        // block happens before what this list does next.
        std::atomic_thread_fence(std::memory_order_acquire);
    return *block;
}

void MessageList::append(const Message &row)
{
    if (m_size % blockRows == 0)
        m_blocks.push_back(std::shared_ptr<Block>(new Block));
    ownLastBlock().append(row);
    ++m_size;
}

void MessageList::clear()
{
    m_blocks.clear();
    m_size = 0;
}

QList<Message> MessageList::toList() const
{
    QList<Message> rows;
    rows.reserve(m_size);
    for (const auto &block : m_blocks) {
        for (qsizetype i = 0; i < block->count(); ++i)
            rows.append(block->rows()[i]);
    }
    return rows;
}
