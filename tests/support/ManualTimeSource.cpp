/*
 * Simulates an uptime clock and a date derived from it. Scheduled work sits in a map ordered by
 * due time, then by sequence number, and advance() runs it on the calling thread. Handles reach
 * that map through a weak pointer, so they may outlive the time source.
 */
#include "ManualTimeSource.h"

#include <cmath>

class ManualTimeSource::Handle final : public TimeSource::Work
{
public:
    Handle(std::weak_ptr<Items> items, std::pair<double, quint64> key)
        : m_items(std::move(items)), m_key(key)
    {
    }
    // Dropping the handle cancels the work, so a caller must hold it until the work has run.
    ~Handle() override { cancel(); }
    void cancel() override
    {
        if (auto items = m_items.lock())
            items->erase(m_key);
        m_items.reset();
    }

private:
    std::weak_ptr<Items> m_items;
    std::pair<double, quint64> m_key;
};

ManualTimeSource::ManualTimeSource(double uptime, QDateTime date)
    : m_uptime(uptime), m_startUptime(uptime), m_startDate(std::move(date))
{
}

ManualTimeSource::~ManualTimeSource() = default;

QDateTime ManualTimeSource::currentDate() const
{
    // An uptime 2.5 seconds past the start gives the start date plus 2500 ms.
    return m_startDate.addMSecs(qint64(std::llround((m_uptime - m_startUptime) * 1000.0)));
}

std::unique_ptr<TimeSource::Work> ManualTimeSource::schedule(double seconds, std::function<void()> work)
{
    const std::pair<double, quint64> key{m_uptime + std::max(0.0, seconds), ++m_sequence};
    m_items->emplace(key, Item{std::move(work)});
    return std::make_unique<Handle>(m_items, key);
}

void ManualTimeSource::advance(double seconds)
{
    const double target = m_uptime + std::max(0.0, seconds);
    while (!m_items->empty() && m_items->begin()->first.first <= target) {
        auto first = m_items->begin();
        // An item already overdue runs at the current uptime; the clock is not turned back to its
        // due time.
        m_uptime = std::max(m_uptime, first->first.first);
        auto work = std::move(first->second.work);
        // Removed before the call, so the work can drop its own handle or schedule more.
        m_items->erase(first);
        work();
    }
    m_uptime = target;
}

double ManualTimeSource::nextDueIn() const
{
    if (m_items->empty())
        return -1;
    return m_items->begin()->first.first - m_uptime;
}
