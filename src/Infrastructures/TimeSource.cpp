/*
 * Supplies the steady clock, the UTC date and one-shot timers behind the TimeSource interface.
 * schedule() returns a handle that owns its timer, so the caller must keep the handle until the
 * work has run: destroying it cancels the timer.
 */
#include "TimeSource.h"

#include <QPointer>
#include <QTimer>
#include <chrono>
#include <cmath>

double systemUptime()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

namespace {

class TimerWork final : public TimeSource::Work
{
public:
    TimerWork(double seconds, std::function<void()> work)
        : m_timer(new QTimer)
    {
        m_timer->setSingleShot(true);
        m_timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(m_timer, &QTimer::timeout, m_timer, std::move(work));
        // Rounded up so that the wait is not shortened: 0.0012 s gives 1.2, then 2 ms. Negative
        // delays become 0, and long ones are capped at the largest int.
        const double milliseconds = std::ceil(std::max(0.0, seconds) * 1000.0);
        m_timer->start(static_cast<int>(std::min(milliseconds, double(std::numeric_limits<int>::max()))));
    }
    ~TimerWork() override { cancel(); }

    void cancel() override
    {
        if (!m_timer)
            return;
        // The item may be cancelled from inside its own timeout signal:
        // the timer object goes away only after the signal has returned.
        m_timer->stop();
        // Cuts the work off at once, since the timer object itself lives on until the event loop
        // deletes it.
        m_timer->disconnect();
        m_timer->deleteLater();
        m_timer = nullptr;
    }

private:
    QPointer<QTimer> m_timer;
};

class SystemTimeSource final : public TimeSource
{
public:
    double uptime() const override { return systemUptime(); }
    QDateTime currentDate() const override { return QDateTime::currentDateTimeUtc(); }
    std::unique_ptr<Work> schedule(double seconds, std::function<void()> work) override
    {
        return std::make_unique<TimerWork>(seconds, std::move(work));
    }
};

} // namespace

TimeSource &TimeSource::system()
{
    static SystemTimeSource source;
    return source;
}
