#pragma once

#include "Infrastructures/Async/Scheduler.h"

#include <QList>

// A scheduler whose clock moves only when the test says so: advance(80.0)
// runs, in time order, every piece of work that falls due within those 80
// seconds (work scheduled meanwhile included), without waiting.
class ManualScheduler : public Scheduler, public std::enable_shared_from_this<ManualScheduler>
{
public:
    explicit ManualScheduler(double start = 1000.0) : m_now(start) {}

    double now() const override { return m_now; }
    ScheduledWork schedule(double seconds, std::function<void()> work) override;

    void advance(double seconds);
    // Runs what is due now (work scheduled with 0 seconds) without moving the clock.
    void runDue() { advance(0.0); }
    int pendingCount() const;
    // Seconds until the next pending work, or a negative value when none.
    double nextDueIn() const;

private:
    struct Entry
    {
        quint64 id;
        double due;
        std::function<void()> work;
        bool cancelled = false;
    };
    class Token;

    double m_now;
    quint64 m_nextId = 1;
    QList<std::shared_ptr<Entry>> m_entries;
};
