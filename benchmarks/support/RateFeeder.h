#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <cstdint>
#include <functional>

// Hands `total` items to `deliver` at `perSecond` by the clock from start()
// on, however late its ticks come: every 10 ms it delivers those now due.
class RateFeeder
{
public:
    RateFeeder(int perSecond, int64_t total, std::function<void(int64_t index)> deliver)
        : m_perSecond(perSecond)
        , m_total(total)
        , m_deliver(std::move(deliver))
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const int64_t due = m_clock.elapsed() * m_perSecond / 1000;
            for (; m_delivered < due && m_delivered < m_total; ++m_delivered)
                m_deliver(m_delivered);
        });
    }

    void start()
    {
        m_clock.start();
        m_timer.start();
    }
    void stop() { m_timer.stop(); }

    int64_t delivered() const { return m_delivered; }
    bool isDone() const { return m_delivered == m_total; }

private:
    int m_perSecond;
    int64_t m_total;
    std::function<void(int64_t)> m_deliver;
    QElapsedTimer m_clock;
    QTimer m_timer;
    int64_t m_delivered = 0;
};
