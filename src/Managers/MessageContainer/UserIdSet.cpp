/*
 * Numbers distinct user ids in the order they first arrive, through a hash table with linear
 * probing whose slots point into m_ids. Lookup and insertion share one probe, which stops at the
 * id itself or at the first empty slot. That probe needs a power-of-two table with a free slot, so
 * insert grows the table before it probes.
 */
#include "UserIdSet.h"

#include <QHashFunctions>
#include <algorithm>
#include <cstring>

namespace {

constexpr size_t initialSlots = 64;

} // namespace

uint32_t UserIdSet::hashOf(const QString &userId)
{
    const size_t hash = qHash(userId, QHashSeed::globalSeed());
    return uint32_t(hash ^ (uint64_t(hash) >> 32));
}

bool UserIdSet::holds(const Slot &slot, const QString &userId, uint32_t hash) const
{
    if (slot.hash != hash || slot.length != uint32_t(userId.size()))
        return false;
    // A short id is compared inside the slot; a longer one has no copy there, so its text is read
    // from m_ids.
    if (slot.length <= inlineLength)
        return std::memcmp(slot.units, userId.utf16(), slot.length * sizeof(char16_t)) == 0;
    return m_ids[size_t(slot.number)] == userId;
}

size_t UserIdSet::slotOf(const QString &userId, uint32_t hash) const
{
    const size_t mask = m_slots.size() - 1;
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const Slot &candidate = m_slots[slot];
        if (candidate.number == none || holds(candidate, userId, hash))
            return slot;
    }
}

int32_t UserIdSet::indexOf(const QString &userId) const
{
    // Before the first insert the table may have no slots, and the mask would wrap around.
    if (m_ids.empty())
        return none;
    return m_slots[slotOf(userId, hashOf(userId))].number;
}

UserIdSet::Insertion UserIdSet::insert(const QString &userId)
{
    // At most three quarters full: probes stay short (neighbouring slots share
    // a cache line) and always end at an empty slot.
    if ((m_ids.size() + 1) * 4 > m_slots.size() * 3)
        grow();
    // Growing replaces the table, so it has to happen before a slot reference is taken. With 64
    // slots, 48 ids fit; the next insert sees 49 * 4 > 64 * 3 and doubles the table.
    const uint32_t hash = hashOf(userId);
    Slot &slot = m_slots[slotOf(userId, hash)];
    if (slot.number != none)
        return {slot.number, false};
    slot.hash = hash;
    slot.number = int32_t(m_ids.size());
    slot.length = uint32_t(userId.size());
    if (slot.length <= inlineLength)
        std::memcpy(slot.units, userId.utf16(), slot.length * sizeof(char16_t));
    m_ids.push_back(userId);
    return {slot.number, true};
}

void UserIdSet::grow()
{
    std::vector<Slot> table(std::max(initialSlots, m_slots.size() * 2));
    const size_t mask = table.size() - 1;
    for (const Slot &old : m_slots) {
        if (old.number == none)
            continue;
        // The ids are known to be distinct, so the stored hash and a search for an empty slot are
        // enough.
        size_t slot = old.hash & mask;
        while (table[slot].number != none)
            slot = (slot + 1) & mask;
        table[slot] = old;
    }
    m_slots = std::move(table);
}

void UserIdSet::clear()
{
    std::fill(m_slots.begin(), m_slots.end(), Slot{});
    m_ids.clear();
}
