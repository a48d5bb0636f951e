/*
 * Keeps scheduled work in a map sorted by due time and runs it from advance(), on the calling
 * thread. schedule() hands out a token with the item's key. Cancelling and running both erase that
 * key, so an item is pending as long as its key is in the map.
 */
#include "ManualScheduler.h"

#include <algorithm>

class ManualScheduler::Token final : public ScheduledWork::Token
{
public:
    Token(std::weak_ptr<Items> items, Key key) : m_items(std::move(items)), m_key(key) {}
    void cancel() override
    {
        if (auto items = m_items.lock())
            items->erase(m_key);
        m_items.reset();
    }
    bool isPending() const override
    {
        const auto items = m_items.lock();
        return items && items->count(m_key) > 0;
    }

private:
    std::weak_ptr<Items> m_items;
    Key m_key;
};

ScheduledWork ManualScheduler::schedule(double seconds, std::function<void()> work)
{
    // The sequence number keeps keys unique and runs items with equal due times in scheduling
    // order.
    const Key key{m_now + std::max(0.0, seconds), ++m_sequence};
    m_items->emplace(key, std::move(work));
    return ScheduledWork(std::make_unique<Token>(m_items, key));
}

void ManualScheduler::advance(double seconds)
{
    const double target = m_now + std::max(0.0, seconds);
    // The earliest item is looked up afresh each turn, since work may schedule or cancel: from
    // 1000, advance(10) runs an item due at 1003 and a follow-up it schedules for 1008.
    while (!m_items->empty() && m_items->begin()->first.first <= target) {
        auto first = m_items->begin();
        m_now = std::max(m_now, first->first.first);
        auto work = std::move(first->second);
        m_items->erase(first);
        work();
    }
    m_now = std::max(m_now, target);
}

double ManualScheduler::nextDueIn() const
{
    return m_items->empty() ? -1.0 : m_items->begin()->first.first - m_now;
}
