/*
 * Works out the colour of a fading flash from its start, its duration and a moment the caller
 * passes in; asking changes nothing.
 */
#include "BackgroundFlash.h"

#include <algorithm>

BackgroundFlash::BackgroundFlash(const QColor &color, double start, double duration)
    : m_color(color)
    , m_start(start)
    , m_duration(duration)
{
}

bool BackgroundFlash::isRunning(double now) const
{
    // Written so that a NaN duration counts as ended.
    return now < end() && m_duration > 0;
}

QColor BackgroundFlash::colorAt(double now) const
{
    if (!isRunning(now))
        return QColor(Qt::transparent);
    // isRunning has ruled out a zero duration here. With start 10 and duration 2, the moment 10.5
    // gives 0.25, so an alpha of 0.8 becomes 0.6.
    const double passed = std::clamp((now - m_start) / m_duration, 0.0, 1.0);
    QColor color = m_color;
    color.setAlphaF(float(m_color.alphaF() * (1.0 - passed)));
    return color;
}

QColor BackgroundFlash::backgroundAt(double now, const QColor &ownBackground) const
{
    return isRunning(now) ? colorAt(now) : ownBackground;
}
