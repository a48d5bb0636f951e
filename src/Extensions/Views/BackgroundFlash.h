#pragma once

#include <QColor>

// A background that flashes in a colour and fades to clear over a duration,
// then gives way to the owner's own background again. It holds no clock: the
// owner asks for the colour at a moment of its own clock (a widget's layer, a
// table delegate painting a cell), so tests can hold time still.
class BackgroundFlash
{
public:
    // Times in seconds of the owner's clock.
    BackgroundFlash(const QColor &color, double start, double duration);

    QColor color() const { return m_color; }
    double start() const { return m_start; }
    double duration() const { return m_duration; }
    double end() const { return m_start + m_duration; }

    // True from the start until the duration has passed.
    bool isRunning(double now) const;
    // The flash colour with its alpha faded in proportion to the time passed;
    // clear once the flash has ended.
    QColor colorAt(double now) const;
    // What the background shows at `now`: the flash while it runs (it covers
    // the own background, as an animation covers the property it animates),
    // else `ownBackground`.
    QColor backgroundAt(double now, const QColor &ownBackground) const;

private:
    QColor m_color;
    double m_start;
    double m_duration;
};
