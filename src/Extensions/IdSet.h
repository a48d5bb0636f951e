#pragma once

#include <QByteArrayView>
#include <QHashFunctions>
#include <QStringView>
#include <QtGlobal>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

// An exact set of id strings that numbers its members 0, 1, 2... in the order
// they were added, for sets that grow far larger than the processor's caches
// and are looked up once per arriving comment.
//
// A look-up is made to touch one slot of an open-addressing table: the slot
// holds the id's hash, its number, its length and, for ids of up to
// `InlineUnits` code units, the id itself. Longer ids lie end to end in one
// buffer (no allocation per id) and are compared there once the hash
// matches. With `InlineUnits` 0, for ids that are never short enough to fit,
// a slot holds only the hash and the number (eight bytes, half the table),
// and where each id ends lies in a vector by number. `Unit` is the code unit the ids arrive in: char for the wire's
// UTF-8 bytes (looked up as std::string_view), char16_t for QString's UTF-16
// (looked up as QStringView), so neither is ever converted.
template <typename Unit, uint32_t InlineUnits>
class IdSet
{
public:
    using View = std::conditional_t<std::is_same_v<Unit, char16_t>, QStringView, std::basic_string_view<Unit>>;

    static constexpr int32_t none = -1;

    struct Insertion {
        int32_t number;
        bool added;
    };

    // An id with its hash, whose slot is on its way into the cache: work done
    // between prepare() and insert() hides the wait for the slot, which in a
    // large set is a trip to main memory. It refers to the id's units, which
    // must outlive it.
    struct Prepared {
        View id;
        uint32_t hash;
    };

    // The id's number, given now when the id is new.
    Insertion insert(View id) { return insert(id, hashOf(id)); }
    Insertion insert(const Prepared &prepared) { return insert(prepared.id, prepared.hash); }
    Prepared prepare(View id) const
    {
        const uint32_t hash = hashOf(id);
        if (!m_slots.empty())
            __builtin_prefetch(&m_slots[hash & (m_slots.size() - 1)]);
        return {id, hash};
    }
    // The id's number, or `none`.
    int32_t indexOf(View id) const
    {
        if (m_count == 0)
            return none;
        return m_slots[slotOf(id, hashOf(id))].number;
    }
    bool contains(View id) const { return indexOf(id) != none; }

    qsizetype size() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }
    // Empties the set and gives its memory back; numbering starts again from 0.
    void clear()
    {
        std::vector<Slot>().swap(m_slots);
        std::basic_string<Unit>().swap(m_units);
        std::vector<uint32_t>().swap(m_ends);
        m_count = 0;
    }
    // Empties the set but keeps its room; numbering starts again from 0.
    void removeAll()
    {
        std::fill(m_slots.begin(), m_slots.end(), Slot());
        m_units.clear();
        m_ends.clear();
        m_count = 0;
    }
    // Room for `count` ids without growing the table.
    void reserve(qsizetype count)
    {
        size_t slotCount = std::max(initialSlots, m_slots.size());
        while (size_t(count) * 4 > slotCount * 3)
            slotCount *= 2;
        if (slotCount > m_slots.size())
            rehash(slotCount);
    }

private:
    static constexpr bool compact = InlineUnits == 0;
    static_assert(compact || InlineUnits * sizeof(Unit) >= sizeof(uint32_t), "a slot must have room for an offset");

    struct InlineSlot {
        uint32_t hash = 0;
        int32_t number = none;
        uint32_t length = 0;
        union {
            Unit units[InlineUnits == 0 ? 1 : InlineUnits];
            uint32_t offset = 0; // of a longer id's units in m_units
        };
    };
    struct CompactSlot {
        uint32_t hash = 0;
        int32_t number = none;
    };
    using Slot = std::conditional_t<compact, CompactSlot, InlineSlot>;

    static constexpr size_t initialSlots = 64;

    static const Unit *unitsOf(View id)
    {
        if constexpr (std::is_same_v<Unit, char16_t>)
            return id.utf16();
        else
            return id.data();
    }

    static uint32_t hashOf(View id)
    {
        // Seeded per process like every QHash, so ids chosen by the network
        // cannot be made to collide on purpose.
        size_t hash;
        if constexpr (std::is_same_v<Unit, char16_t>)
            hash = qHash(id, QHashSeed::globalSeed());
        else
            hash = qHash(QByteArrayView(id.data(), qsizetype(id.size())), QHashSeed::globalSeed());
        return uint32_t(hash ^ (uint64_t(hash) >> 32));
    }

    // The units of the id in a slot and their count.
    std::pair<const Unit *, uint32_t> stored(const Slot &slot) const
    {
        if constexpr (compact) {
            const uint32_t begin = slot.number == 0 ? 0 : m_ends[size_t(slot.number) - 1];
            return {m_units.data() + begin, m_ends[size_t(slot.number)] - begin};
        } else {
            return {slot.length <= InlineUnits ? slot.units : m_units.data() + slot.offset, slot.length};
        }
    }

    bool holds(const Slot &slot, View id, uint32_t hash) const
    {
        if (slot.hash != hash)
            return false;
        if constexpr (!compact) {
            // The length is in the slot: a different one needs no look at the units.
            if (slot.length != uint32_t(id.size()))
                return false;
        }
        const auto [units, length] = stored(slot);
        return length == uint32_t(id.size())
               && (length == 0 || std::memcmp(units, unitsOf(id), length * sizeof(Unit)) == 0);
    }

    // Keeps the id's units for comparing: in its slot if they fit, else at
    // the end of m_units.
    void store(Slot &slot, View id)
    {
        const uint32_t length = uint32_t(id.size());
        if constexpr (!compact) {
            slot.length = length;
            if (length <= InlineUnits) {
                std::copy_n(unitsOf(id), length, slot.units);
                return;
            }
        }
        if (m_units.size() > std::numeric_limits<uint32_t>::max() - length)
            qFatal("An id set outgrew its 4 GiB of id units.");
        if constexpr (compact) {
            m_units.append(unitsOf(id), length);
            m_ends.push_back(uint32_t(m_units.size()));
        } else {
            slot.offset = uint32_t(m_units.size());
            m_units.append(unitsOf(id), length);
        }
    }

    // The slot holding the id, or the free slot where it belongs.
    size_t slotOf(View id, uint32_t hash) const
    {
        const size_t mask = m_slots.size() - 1;
        for (size_t index = hash & mask;; index = (index + 1) & mask) {
            const Slot &slot = m_slots[index];
            if (slot.number == none || holds(slot, id, hash))
                return index;
        }
    }

    Insertion insert(View id, uint32_t hash)
    {
        // At most three quarters full: probes stay short (neighbouring slots
        // share a cache line) and always end at a free slot.
        if (size_t(m_count + 1) * 4 > m_slots.size() * 3)
            grow();
        Slot &slot = m_slots[slotOf(id, hash)];
        if (slot.number != none)
            return {slot.number, false};
        slot.hash = hash;
        slot.number = int32_t(m_count);
        store(slot, id);
        ++m_count;
        return {slot.number, true};
    }

    void grow() { rehash(std::max(initialSlots, m_slots.size() * 2)); }

    void rehash(size_t slotCount)
    {
        std::vector<Slot> table(slotCount);
        const size_t mask = table.size() - 1;
        for (const Slot &old : m_slots) {
            if (old.number == none)
                continue;
            size_t index = old.hash & mask;
            while (table[index].number != none)
                index = (index + 1) & mask;
            table[index] = old;
        }
        m_slots = std::move(table);
    }

    std::vector<Slot> m_slots; // a power of two in size
    // The units of the ids that do not fit in their slot, end to end.
    std::basic_string<Unit> m_units;
    // Of a compact set: by number, where each id's units end in m_units.
    std::vector<uint32_t> m_ends;
    qsizetype m_count = 0;
};
