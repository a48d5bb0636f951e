#pragma once

#include <QDateTime>
#include <functional>
#include <memory>

// Where pacing, deadlines and lease ages read the time and schedule their
// work items on the main thread. Tests hand in a manual source so that an
// 80-second cool-down passes in no real time.
class TimeSource
{
public:
    // A scheduled work item. Cancelling, or dropping the handle, keeps it
    // from running; cancelling from inside the item itself is safe.
    class Work
    {
    public:
        virtual ~Work() = default;
        virtual void cancel() = 0;
    };

    virtual ~TimeSource() = default;

    // Monotonic seconds (the system uptime): never jumps with the wall clock.
    virtual double uptime() const = 0;

    // The wall-clock date, in UTC.
    virtual QDateTime currentDate() const = 0;

    // Runs `work` on the calling (main) thread's event loop after `seconds`.
    virtual std::unique_ptr<Work> schedule(double seconds, std::function<void()> work) = 0;

    // The real clocks and Qt timers.
    static TimeSource &system();
};

// The system uptime in seconds, as TimeSource::system() reads it.
double systemUptime();
