#pragma once

// The tip a person gets when the pointer rests somewhere in a window: Qt
// hands its tool-tip event to the widget under the pointer that takes mouse
// events, and on to its parents while none has a tip.

#include <QApplication>
#include <QElapsedTimer>
#include <QHelpEvent>
#include <QToolTip>
#include <QWidget>

struct HoveredTip {
    // Empty when no tip came up.
    QString text;
    // The time the window spent bringing the tip up.
    qint64 milliseconds = 0;
};

// Rests the pointer at `point` of `window` (a top-level widget).
inline HoveredTip hoverAt(QWidget *window, QPoint point)
{
    QToolTip::hideText();
    QWidget *under = window->childAt(point);
    if (!under)
        under = window;
    QHelpEvent event(QEvent::ToolTip, under->mapFrom(window, point), window->mapToGlobal(point));
    QElapsedTimer timer;
    timer.start();
    QApplication::sendEvent(under, &event);
    HoveredTip tip;
    tip.milliseconds = timer.elapsed();
    if (QToolTip::isVisible())
        tip.text = QToolTip::text();
    QToolTip::hideText();
    return tip;
}

// Rests the pointer on the middle of `widget`.
inline HoveredTip hoverOver(QWidget *widget)
{
    QWidget *window = widget->window();
    return hoverAt(window, widget->mapTo(window, widget->rect().center()));
}
