#pragma once

#include <QString>
#include <cstdint>
#include <vector>

// A set of user ids that numbers its members 0, 1, 2... in the order they
// were added, so that per-author marks and counts can live in plain vectors
// indexed by number.
//
// Every comment of a busy program is looked up here, in a table far larger
// than the processor's caches, so a look-up is made to touch one slot: the
// slot holds the hash, the number and, for ids of up to `inlineLength`
// units (registered users' numeric ids), the id itself. Longer ids are
// compared against their text, which the set keeps alive.
class UserIdSet
{
public:
    static constexpr int32_t none = -1;

    struct Insertion {
        int32_t number;
        bool added;
    };

    // The id's number, given now when the id is new.
    Insertion insert(const QString &userId);
    // The id's number, or `none`.
    int32_t indexOf(const QString &userId) const;
    bool contains(const QString &userId) const { return indexOf(userId) != none; }

    qsizetype size() const { return qsizetype(m_ids.size()); }
    // Empties the set; numbering starts again from 0.
    void clear();

private:
    static constexpr uint32_t inlineLength = 10;

    // One cache line holds two slots.
    struct Slot {
        uint32_t hash = 0;
        int32_t number = none;
        uint32_t length = 0;
        // The id's units when it is short enough, else unused (the id is
        // m_ids[number]).
        char16_t units[inlineLength] = {};
    };
    static_assert(sizeof(Slot) == 32);

    static uint32_t hashOf(const QString &userId);
    bool holds(const Slot &slot, const QString &userId, uint32_t hash) const;
    // The slot holding the id, or the empty slot where it belongs.
    size_t slotOf(const QString &userId, uint32_t hash) const;
    void grow();

    std::vector<Slot> m_slots;
    // By number.
    std::vector<QString> m_ids;
};
