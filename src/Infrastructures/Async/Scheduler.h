#pragma once

#include <functional>
#include <memory>

class ScheduledWork;

// Where timers, delays and deadlines come from. The program uses the main
// event loop's scheduler; tests hand in a manual one so a cool-down of minutes
// passes in no time. All work runs on the main thread.
class Scheduler
{
public:
    virtual ~Scheduler() = default;

    // Monotonic seconds (the system uptime for the main scheduler).
    virtual double now() const = 0;

    // Runs `work` once after `seconds` (0 or less: on the next turn of the
    // loop, never synchronously). Dropping the returned handle cancels it.
    [[nodiscard]] virtual ScheduledWork schedule(double seconds, std::function<void()> work) = 0;

    // The scheduler of the main event loop.
    static std::shared_ptr<Scheduler> main();
};

// A pending piece of scheduled work. Move-only; destroying it or calling
// cancel() keeps the work from running. Safe to cancel from inside the work.
class ScheduledWork
{
public:
    class Token
    {
    public:
        virtual ~Token() = default;
        virtual void cancel() = 0;
        virtual bool isPending() const = 0;
    };

    ScheduledWork() = default;
    explicit ScheduledWork(std::unique_ptr<Token> token) : m_token(std::move(token)) {}
    ScheduledWork(ScheduledWork &&) = default;
    ScheduledWork &operator=(ScheduledWork &&other) noexcept;
    ~ScheduledWork() { cancel(); }

    void cancel();
    bool isPending() const { return m_token && m_token->isPending(); }

private:
    std::unique_ptr<Token> m_token;
};

// The system uptime in seconds (monotonic; does not count suspended time).
double systemUptime();
