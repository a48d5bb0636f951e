#include "RepeatingTimer.h"

RepeatingTimer::RepeatingTimer(std::shared_ptr<Scheduler> scheduler, double interval, std::function<void()> action)
    : m_scheduler(std::move(scheduler))
    , m_interval(interval)
    , m_action(std::move(action))
{
    scheduleNext();
}

void RepeatingTimer::invalidate()
{
    m_valid = false;
    m_next.cancel();
}

void RepeatingTimer::scheduleNext()
{
    m_next = m_scheduler->schedule(m_interval, [this] {
        // The next tick is due before the action runs: the action may
        // invalidate or even destroy this timer.
        scheduleNext();
        const std::function<void()> action = m_action;
        action();
    });
}
