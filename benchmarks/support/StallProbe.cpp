/*
 * A repeating timer records how far each gap between its firings exceeds the interval; the largest
 * excess since start() shows how long the event loop was held up.
 */
#include "StallProbe.h"

#include <algorithm>

StallProbe::StallProbe()
{
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(intervalMs);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        const qint64 now = m_clock.nsecsElapsed();
        // With a 5 ms interval, a 45 ms gap counts as 40 ms late.
        m_worstLateness = std::max(m_worstLateness, now - m_lastFired - qint64(intervalMs) * 1'000'000);
        m_lastFired = now;
    });
}

void StallProbe::start()
{
    m_clock.start();
    m_lastFired = m_clock.nsecsElapsed();
    m_worstLateness = 0;
    m_timer.start();
}

void StallProbe::stop()
{
    m_timer.stop();
}

double StallProbe::worstStallMs() const
{
    return double(std::max<qint64>(m_worstLateness, 0)) / 1e6;
}
