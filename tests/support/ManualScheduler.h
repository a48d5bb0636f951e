#pragma once

#include "Infrastructures/Async/Scheduler.h"

#include <QtGlobal>
#include <functional>
#include <map>
#include <memory>

// A scheduler whose clock moves only when the test says so. Work runs in the
// order of its due times, each with the clock set to its due time, so an
// 80-second cool-down passes in no real time.
class ManualScheduler final : public Scheduler
{
public:
    explicit ManualScheduler(double now = 1000.0) : m_now(now) {}

    double now() const override { return m_now; }
    ScheduledWork schedule(double seconds, std::function<void()> work) override;

    // Moves the clock forward by `seconds`, running every item that falls due.
    void advance(double seconds);
    // Runs the items that are due now (those scheduled with no delay).
    void runDue() { advance(0); }
    // Moves the clock without running anything (also backwards).
    void setNow(double now) { m_now = now; }

    int pendingCount() const { return int(m_items->size()); }
    // Seconds until the earliest item falls due; negative when none is pending.
    double nextDueIn() const;

private:
    using Key = std::pair<double, quint64>;
    using Items = std::map<Key, std::function<void()>>;
    class Token;

    double m_now;
    quint64 m_sequence = 0;
    std::shared_ptr<Items> m_items = std::make_shared<Items>();
};
