#pragma once

#include <QtGlobal>
#include <string>
#include <string_view>
#include <vector>

// The message ids a stream has already delivered, for dropping repeats.
//
// A long program brings hundreds of thousands of ids, every one looked up
// once when it arrives, so the set is built for that: the ids' bytes lie end
// to end in one buffer (no allocation per id, no conversion from the wire's
// UTF-8), and an open-addressing table of their hashes finds them, touching
// one slot in the common case. Membership is exact: equal hashes are
// confirmed by comparing the bytes.
class MessageIdSet
{
public:
    bool contains(std::string_view id) const;
    // Adds `id`; true when it was not in the set before.
    bool insert(std::string_view id);
    void unite(const MessageIdSet &other);
    // Empties the set and gives its memory back.
    void clear();

    qsizetype size() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }

private:
    struct Slot {
        qint64 offset = -1; // of the id's bytes in m_bytes; -1: the slot is free
        quint32 hash = 0;
        quint32 length = 0;
    };

    static quint32 hashOf(std::string_view id);
    // The slot that holds `id`, or the free slot where it belongs.
    qsizetype find(std::string_view id, quint32 hash) const;
    bool insert(std::string_view id, quint32 hash);
    std::string_view idAt(const Slot &slot) const { return std::string_view(m_bytes).substr(size_t(slot.offset), slot.length); }
    void grow();

    std::vector<Slot> m_slots; // a power of two in size, at most half of it in use
    std::string m_bytes;
    qsizetype m_count = 0;
};
