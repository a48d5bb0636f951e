#include "MessageIdSet.h"

#include <QByteArrayView>
#include <QHashFunctions>

namespace {

constexpr size_t initialSlots = 64;

} // namespace

quint32 MessageIdSet::hashOf(std::string_view id)
{
    // Seeded per process like every QHash, so ids chosen by the network
    // cannot be made to collide on purpose.
    return quint32(qHash(QByteArrayView(id.data(), qsizetype(id.size())), qGlobalQHashSeed()));
}

qsizetype MessageIdSet::find(std::string_view id, quint32 hash) const
{
    const size_t mask = m_slots.size() - 1;
    for (size_t index = hash & mask;; index = (index + 1) & mask) {
        const Slot &slot = m_slots[index];
        if (slot.offset < 0 || (slot.hash == hash && slot.length == id.size() && idAt(slot) == id))
            return qsizetype(index);
    }
}

bool MessageIdSet::contains(std::string_view id) const
{
    if (m_count == 0)
        return false;
    return m_slots[size_t(find(id, hashOf(id)))].offset >= 0;
}

bool MessageIdSet::insert(std::string_view id)
{
    return insert(id, hashOf(id));
}

bool MessageIdSet::insert(std::string_view id, quint32 hash)
{
    if (size_t(m_count + 1) * 2 > m_slots.size())
        grow();
    Slot &slot = m_slots[size_t(find(id, hash))];
    if (slot.offset >= 0)
        return false;
    slot.offset = qint64(m_bytes.size());
    slot.hash = hash;
    slot.length = quint32(id.size());
    m_bytes.append(id);
    ++m_count;
    return true;
}

void MessageIdSet::unite(const MessageIdSet &other)
{
    if (&other == this)
        return;
    for (const Slot &slot : other.m_slots) {
        if (slot.offset >= 0)
            insert(other.idAt(slot), slot.hash);
    }
}

void MessageIdSet::clear()
{
    std::vector<Slot>().swap(m_slots);
    std::string().swap(m_bytes);
    m_count = 0;
}

void MessageIdSet::grow()
{
    std::vector<Slot> old(std::max(initialSlots, m_slots.size() * 2));
    old.swap(m_slots);
    const size_t mask = m_slots.size() - 1;
    for (const Slot &slot : old) {
        if (slot.offset < 0)
            continue;
        size_t index = slot.hash & mask;
        while (m_slots[index].offset >= 0)
            index = (index + 1) & mask;
        m_slots[index] = slot;
    }
}
