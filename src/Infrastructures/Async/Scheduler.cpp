/*
 * Runs delayed work on Qt timers and gives out handles that cancel it. schedule() starts a
 * single-shot timer and wraps it in a token; ScheduledWork cancels through that token when it is
 * reset, overwritten or destroyed. The token watches its timer through a QPointer, so a handle may
 * outlive a timer that has fired and been deleted.
 */
#include "Scheduler.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <cmath>

ScheduledWork &ScheduledWork::operator=(ScheduledWork &&other) noexcept
{
    if (this != &other) {
        // Destroying a TimerToken does not stop its timer, so the old work must be cancelled
        // before its token is replaced.
        cancel();
        m_token = std::move(other.m_token);
    }
    return *this;
}

void ScheduledWork::cancel()
{
    if (m_token) {
        m_token->cancel();
        m_token.reset();
    }
}

double systemUptime()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

namespace {

class TimerToken : public ScheduledWork::Token
{
public:
    explicit TimerToken(QTimer *timer) : m_timer(timer) {}
    ~TimerToken() override = default;

    void cancel() override
    {
        if (m_timer) {
            m_timer->stop();
            m_timer->deleteLater();
            m_timer = nullptr;
        }
    }
    bool isPending() const override { return m_timer && m_timer->isActive(); }

private:
    QPointer<QTimer> m_timer;
};

class MainScheduler : public Scheduler
{
public:
    double now() const override { return systemUptime(); }

    ScheduledWork schedule(double seconds, std::function<void()> work) override
    {
        auto *timer = new QTimer;
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        // Rounds up to whole milliseconds: 0.0015 seconds becomes 2. Negative and non-finite
        // delays become 0.
        const double ms = std::isfinite(seconds) ? std::max(0.0, std::ceil(seconds * 1000.0)) : 0.0;
        // Capped before the cast, as a larger double would not fit an int.
        timer->setInterval(int(std::min(ms, double(std::numeric_limits<int>::max()))));
        QObject::connect(timer, &QTimer::timeout, timer, [timer, work = std::move(work)] {
            // Deletion waits for the event loop, so the work's captures outlive the call even if
            // it cancels its own handle.
            timer->deleteLater();
            work();
        });
        timer->start();
        return ScheduledWork(std::make_unique<TimerToken>(timer));
    }
};

} // namespace

std::shared_ptr<Scheduler> Scheduler::main()
{
    static const auto scheduler = std::make_shared<MainScheduler>();
    return scheduler;
}
