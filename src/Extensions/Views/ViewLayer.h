#pragma once

#include "BackgroundFlash.h"

#include "Infrastructures/Async/Scheduler.h"

#include <QColor>
#include <QObject>
#include <QPainterPath>
#include <memory>
#include <optional>

class QPainter;
class QWidget;

// What a widget shows beneath and around its own painting: a background
// colour, a passing background flash, rounded corners and a border. It rides
// on the widget as a child and paints in the widget's paint event (background
// before the widget's own painting, border after it), so it serves any widget
// without subclassing. A widget "has a layer" once one is attached; the view
// helpers below attach one where their rule makes the view layer-backed.
//
// Rounded corners clip the layer's own background and border. A widget that
// paints content of its own clips it with `shape()` when `masksToBounds()`
// (the image views do), since Qt has no smooth clip for another widget's
// painting.
class ViewLayer : public QObject
{
    Q_OBJECT
public:
    // The widget's layer, or null when it has none.
    static ViewLayer *of(const QWidget *widget);
    // The widget's layer, attached first when it has none.
    static ViewLayer *ensure(QWidget *widget);

    QColor backgroundColor() const { return m_backgroundColor; }
    // An invalid colour clears the background.
    void setBackgroundColor(const QColor &color);

    qreal cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(qreal radius);
    bool masksToBounds() const { return m_masksToBounds; }
    void setMasksToBounds(bool masks);

    qreal borderWidth() const { return m_borderWidth; }
    QColor borderColor() const { return m_borderColor; }
    void setBorder(qreal width, const QColor &color);

    // Starts a flash now, replacing a running one; the widget repaints until
    // it has faded.
    void addFlash(const QColor &color, double duration);
    void removeFlash();
    const std::optional<BackgroundFlash> &flash() const { return m_flash; }
    // The background painted at this moment: the flash while it runs, else
    // the own background colour.
    QColor shownBackgroundColor() const;

    // The widget's bounds with the layer's rounded corners.
    QPainterPath shape() const;
    // `bounds` with corners of `radius` (at most half the smaller side).
    static QPainterPath roundedShape(const QRectF &bounds, qreal radius);

    // The clock and timers of the flash (the main loop's unless set).
    void setScheduler(std::shared_ptr<Scheduler> scheduler);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit ViewLayer(QWidget *widget);
    void paintBorder(QPainter &painter) const;
    void scheduleFlashFrame();
    void flashFrame();

    QWidget *m_widget;
    std::shared_ptr<Scheduler> m_scheduler = Scheduler::main();
    QColor m_backgroundColor;
    qreal m_cornerRadius = 0;
    bool m_masksToBounds = false;
    qreal m_borderWidth = 0;
    QColor m_borderColor;
    std::optional<BackgroundFlash> m_flash;
    ScheduledWork m_flashFrame;
};

// Rounds the widget's corners with `radius` and clips to its bounds; makes it
// layer-backed unless it already has exactly this radius.
void setCornerRadius(QWidget *widget, qreal radius);

// Flashes the widget's background in `color`, fading to clear over
// `seconds`; afterwards the widget shows its own layer background again.
// Makes the widget layer-backed.
void flashBackground(QWidget *widget, const QColor &color, double seconds);

// On the next turn of the event loop, gives the widget's layer, when it has
// one, a thin black border and clips it to its bounds. A widget without a
// layer stays as it is.
void addThinBorder(QWidget *widget);
