#pragma once

#include "Extensions/IdSet.h"

#include <QtGlobal>
#include <cstdint>
#include <string_view>
#include <vector>

// The message ids a stream has delivered, and those of a history batch that
// is held back until the batch is delivered, for dropping repeats exactly. A
// long program brings hundreds of thousands, each looked up once as it
// arrives in the wire's UTF-8, so every id is entered once: a held id becomes
// a delivered one where it lies. The ids are longer than a slot could hold,
// so a slot holds none of them and stays small (8 bytes, eight to a cache
// line, so the table that every new id touches at random is half as large),
// and only a matching hash reaches the bytes.
class MessageIdSet
{
public:
    using Prepared = IdSet<char, 0>::Prepared;

    // Looks the id up ahead: pass the result to deliver() or hold() after
    // other work, while the id's bytes live.
    Prepared prepare(std::string_view id) const { return m_ids.prepare(id); }

    // A live message's id: false when the id was delivered or is held already.
    bool deliver(std::string_view id) { return enter(m_ids.prepare(id), State::delivered); }
    bool deliver(const Prepared &id) { return enter(id, State::delivered); }
    // A history message's id, held with its batch: false as for deliver().
    bool hold(std::string_view id) { return enter(m_ids.prepare(id), State::held); }
    bool hold(const Prepared &id) { return enter(id, State::held); }
    // The held batch has reached the delegate: its ids count as delivered.
    void deliverHeld();
    // The held batch will never reach the delegate: its ids may come again.
    void dropHeld();

    // Delivered or held.
    bool contains(std::string_view id) const;
    qsizetype heldCount() const { return qsizetype(m_held.size()); }

    // Empties the set but keeps its room, so the next program's ids do not
    // grow the table again from nothing.
    void clear();
    // Room for `count` ids without growing.
    void reserve(qsizetype count) { m_ids.reserve(count); }

private:
    enum class State : uint8_t { delivered, held, dropped };

    bool enter(const Prepared &id, State state);

    IdSet<char, 0> m_ids;
    // By id number.
    std::vector<State> m_states;
    // Numbers of the held ids.
    std::vector<int32_t> m_held;
};
