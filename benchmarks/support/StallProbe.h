#pragma once

#include <QElapsedTimer>
#include <QTimer>

// How long the main thread stays busy: a 5 ms timer that records how much
// later than due it fires. The worst lateness is the longest stall seen
// while the probe ran.
class StallProbe
{
public:
    StallProbe();

    void start();
    void stop();
    double worstStallMs() const;

private:
    static constexpr int intervalMs = 5;

    QElapsedTimer m_clock;
    QTimer m_timer;
    qint64 m_lastFired = 0;
    qint64 m_worstLateness = 0;
};
