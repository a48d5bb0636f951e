#include "MessageList.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <new>

// Rows that lists hold by reference. Only the list that owns the store
// appends to it; a row, once appended, stays where it lies until the last
// list holding the store lets go of it.
class MessageList::RowStore
{
public:
    RowStore() = default;
    RowStore(const RowStore &) = delete;
    RowStore &operator=(const RowStore &) = delete;
    ~RowStore()
    {
        for (qsizetype i = 0; i < m_count; ++i)
            std::destroy_at(slot(i));
    }

    const Message *append(const Message &row)
    {
        if (m_count % rowsPerChunk == 0)
            m_chunks.push_back(std::make_unique<Chunk>());
        Message *stored = new (slot(m_count)) Message(row);
        ++m_count;
        return stored;
    }

    // The row appended last, while no other list may hold it; else null.
    Message *unsharedLastRow()
    {
        if (m_count == 0 || m_sharedCount.load(std::memory_order_acquire) >= m_count)
            return nullptr;
        return slot(m_count - 1);
    }
    // Every row so far may be held by another list from now on.
    void shareAll() { m_sharedCount.store(m_count, std::memory_order_release); }

private:
    static constexpr qsizetype rowsPerChunk = 256;
    struct Chunk {
        alignas(Message) std::byte room[rowsPerChunk * sizeof(Message)];
    };

    Message *slot(qsizetype index)
    {
        return std::launder(reinterpret_cast<Message *>(m_chunks[size_t(index / rowsPerChunk)]->room)) + index % rowsPerChunk;
    }

    std::vector<std::unique_ptr<Chunk>> m_chunks;
    qsizetype m_count = 0;
    std::atomic<qsizetype> m_sharedCount{0};
};

// Room for blockRows row references, of which the first `count` exist.
class MessageList::Block
{
public:
    const Message *rows[blockRows];
    qsizetype count = 0;
};

MessageList::MessageList(const MessageList &other)
    : m_blocks(other.m_blocks)
    , m_size(other.m_size)
    , m_heldStores(other.m_heldStores)
{
    // The copy appends its own rows to a store of its own.
    if (other.m_store) {
        other.m_store->shareAll();
        m_heldStores.push_back(other.m_store);
    }
}

MessageList &MessageList::operator=(const MessageList &other)
{
    if (this != &other)
        *this = MessageList(other);
    return *this;
}

MessageList::~MessageList() = default;

const Message *MessageList::rowAt(qsizetype position) const
{
    Q_ASSERT(position >= 0 && position < m_size);
    return m_blocks[size_t(position / blockRows)]->rows[position % blockRows];
}

Message &MessageList::last()
{
    Q_ASSERT(m_size > 0);
    Block &block = ownLastBlock();
    const Message *&row = block.rows[(m_size - 1) % blockRows];
    if (m_store) {
        if (Message *own = m_store->unsharedLastRow(); own == row)
            return *own;
    }
    // A row another list may hold is copied before it changes.
    Message *copy = const_cast<Message *>(ownStore().append(*row));
    row = copy;
    return *copy;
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

MessageList::RowStore &MessageList::ownStore()
{
    if (!m_store)
        m_store = std::make_shared<RowStore>();
    return *m_store;
}

void MessageList::hold(const std::shared_ptr<RowStore> &store)
{
    if (!store || store == m_store || std::find(m_heldStores.begin(), m_heldStores.end(), store) != m_heldStores.end())
        return;
    m_heldStores.push_back(store);
}

void MessageList::append(const Message &row)
{
    appendRow(ownStore().append(row));
}

void MessageList::appendShared(const MessageList &other, qsizetype position)
{
    // The row stays in whichever of the other list's stores it lies in.
    if (other.m_store) {
        other.m_store->shareAll();
        hold(other.m_store);
    }
    for (const auto &store : other.m_heldStores)
        hold(store);
    appendRow(other.rowAt(position));
}

void MessageList::appendRow(const Message *row)
{
    if (m_size % blockRows == 0)
        m_blocks.push_back(std::make_shared<Block>());
    Block &block = ownLastBlock();
    block.rows[block.count++] = row;
    ++m_size;
}

void MessageList::clear()
{
    m_blocks.clear();
    m_size = 0;
    m_store.reset();
    m_heldStores.clear();
}

QList<Message> MessageList::toList() const
{
    QList<Message> rows;
    rows.reserve(m_size);
    for (const auto &block : m_blocks) {
        for (qsizetype i = 0; i < block->count; ++i)
            rows.append(*block->rows[i]);
    }
    return rows;
}
