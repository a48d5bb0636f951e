#pragma once

#include "Scheduler.h"

#include <functional>
#include <memory>

// A timer that runs its action every `interval` seconds on a Scheduler until
// it is invalidated or destroyed. Tests hand in a manual scheduler, so ticks
// happen when the test moves the clock. Main thread only.
class RepeatingTimer
{
public:
    RepeatingTimer(std::shared_ptr<Scheduler> scheduler, double interval, std::function<void()> action);
    ~RepeatingTimer() = default;
    RepeatingTimer(const RepeatingTimer &) = delete;
    RepeatingTimer &operator=(const RepeatingTimer &) = delete;

    // No further tick runs; safe from inside the action.
    void invalidate();
    bool isValid() const { return m_valid; }
    double interval() const { return m_interval; }

private:
    void scheduleNext();

    std::shared_ptr<Scheduler> m_scheduler;
    double m_interval;
    std::function<void()> m_action;
    bool m_valid = true;
    ScheduledWork m_next;
};
