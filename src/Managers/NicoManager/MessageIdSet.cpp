/*
 * Tracks each id's state by its number: m_states grows in step with m_ids, and m_held lists the
 * numbers that the next deliverHeld or dropHeld will settle.
 */
#include "MessageIdSet.h"

bool MessageIdSet::enter(const Prepared &id, State state)
{
    const auto entry = m_ids.insert(id);
    if (entry.added) {
        m_states.push_back(state);
    } else {
        State &current = m_states[size_t(entry.number)];
        // Only a dropped id may enter again; it keeps its number and takes the new state.
        if (current != State::dropped)
            return false;
        current = state;
    }
    if (state == State::held)
        m_held.push_back(entry.number);
    return true;
}

void MessageIdSet::deliverHeld()
{
    for (const int32_t number : m_held)
        m_states[size_t(number)] = State::delivered;
    m_held.clear();
}

void MessageIdSet::dropHeld()
{
    for (const int32_t number : m_held)
        m_states[size_t(number)] = State::dropped;
    m_held.clear();
}

bool MessageIdSet::contains(std::string_view id) const
{
    const int32_t number = m_ids.indexOf(id);
    return number != decltype(m_ids)::none && m_states[size_t(number)] != State::dropped;
}

void MessageIdSet::clear()
{
    // States and held entries refer to id numbers, so they go together with the ids.
    m_ids.removeAll();
    m_states.clear();
    m_held.clear();
}
