#include "ManualScheduler.h"

#include <algorithm>

class ManualScheduler::Token : public ScheduledWork::Token
{
public:
    explicit Token(std::weak_ptr<Entry> entry) : m_entry(std::move(entry)) {}
    void cancel() override
    {
        if (const auto entry = m_entry.lock()) {
            entry->cancelled = true;
            entry->work = {};
        }
    }
    bool isPending() const override
    {
        const auto entry = m_entry.lock();
        return entry && !entry->cancelled && entry->work;
    }

private:
    std::weak_ptr<Entry> m_entry;
};

ScheduledWork ManualScheduler::schedule(double seconds, std::function<void()> work)
{
    auto entry = std::make_shared<Entry>(Entry{m_nextId++, m_now + std::max(0.0, seconds), std::move(work)});
    m_entries.append(entry);
    return ScheduledWork(std::make_unique<Token>(entry));
}

void ManualScheduler::advance(double seconds)
{
    const double target = m_now + std::max(0.0, seconds);
    for (;;) {
        m_entries.removeIf([](const std::shared_ptr<Entry> &e) { return e->cancelled || !e->work; });
        auto next = std::min_element(m_entries.begin(), m_entries.end(), [](const auto &a, const auto &b) {
            return a->due < b->due || (a->due == b->due && a->id < b->id);
        });
        if (next == m_entries.end() || (*next)->due > target)
            break;
        const std::shared_ptr<Entry> entry = *next;
        m_entries.erase(next);
        m_now = std::max(m_now, entry->due);
        const auto work = std::move(entry->work);
        entry->work = {};
        work();
    }
    m_now = target;
}

int ManualScheduler::pendingCount() const
{
    return int(std::count_if(m_entries.begin(), m_entries.end(),
                             [](const std::shared_ptr<Entry> &e) { return !e->cancelled && e->work; }));
}

double ManualScheduler::nextDueIn() const
{
    double best = -1.0;
    for (const auto &entry : m_entries) {
        if (!entry->cancelled && entry->work && (best < 0.0 || entry->due - m_now < best))
            best = std::max(0.0, entry->due - m_now);
    }
    return best;
}
