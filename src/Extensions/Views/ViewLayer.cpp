/*
 * Paints a background, a fading flash and a border around a widget's own painting by filtering its
 * paint events. The setters store a value and ask for a repaint; the filter then fills the
 * background, lets the widget paint and draws the border last. A flash adds a timer loop: addFlash
 * records the start, and flashFrame repaints and schedules itself again until the flash has ended.
 * The scheduler supplies both the clock and the timers.
 */
#include "ViewLayer.h"

#include "Infrastructures/MainThread.h"

#include <QEvent>
#include <QPainter>
#include <QWidget>
#include <algorithm>

namespace {

// How often a flashing widget repaints while the flash fades.
constexpr double flashFrameSeconds = 1.0 / 60.0;
constexpr qreal thinBorderWidth = 0.5;

} // namespace

ViewLayer *ViewLayer::of(const QWidget *widget)
{
    return widget ? widget->findChild<ViewLayer *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

ViewLayer *ViewLayer::ensure(QWidget *widget)
{
    if (ViewLayer *layer = of(widget))
        return layer;
    return new ViewLayer(widget);
}

ViewLayer::ViewLayer(QWidget *widget)
    : QObject(widget)
    , m_widget(widget)
{
    widget->installEventFilter(this);
}

void ViewLayer::setBackgroundColor(const QColor &color)
{
    if (color == m_backgroundColor)
        return;
    m_backgroundColor = color;
    m_widget->update();
}

void ViewLayer::setCornerRadius(qreal radius)
{
    if (radius == m_cornerRadius)
        return;
    m_cornerRadius = radius;
    m_widget->update();
}

void ViewLayer::setMasksToBounds(bool masks)
{
    if (masks == m_masksToBounds)
        return;
    m_masksToBounds = masks;
    m_widget->update();
}

void ViewLayer::setBorder(qreal width, const QColor &color)
{
    m_borderWidth = width;
    m_borderColor = color;
    m_widget->update();
}

void ViewLayer::addFlash(const QColor &color, double duration)
{
    // The start is a time on the scheduler's clock, so another scheduler has to be set before the
    // flash begins.
    m_flash.emplace(color, m_scheduler->now(), duration);
    m_widget->update();
    scheduleFlashFrame();
}

void ViewLayer::removeFlash()
{
    m_flashFrame.cancel();
    if (m_flash) {
        m_flash.reset();
        m_widget->update();
    }
}

QColor ViewLayer::shownBackgroundColor() const
{
    return m_flash ? m_flash->backgroundAt(m_scheduler->now(), m_backgroundColor) : m_backgroundColor;
}

QPainterPath ViewLayer::shape() const
{
    return roundedShape(m_widget->rect(), m_cornerRadius);
}

QPainterPath ViewLayer::roundedShape(const QRectF &bounds, qreal radius)
{
    QPainterPath path;
    // The radius is held to half the smaller side: 20 on a box of 100 by 30 becomes 15.
    const qreal clamped = std::clamp(radius, 0.0, std::min(bounds.width(), bounds.height()) / 2);
    if (clamped > 0)
        path.addRoundedRect(bounds, clamped, clamped);
    else
        path.addRect(bounds);
    return path;
}

void ViewLayer::setScheduler(std::shared_ptr<Scheduler> scheduler)
{
    m_scheduler = std::move(scheduler);
}

bool ViewLayer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_widget || event->type() != QEvent::Paint)
        return false;
    const QColor background = shownBackgroundColor();
    if (background.isValid() && background.alpha() > 0) {
        // This painter ends with the block, before the widget opens its own: a widget can have
        // only one active painter at a time.
        QPainter painter(m_widget);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(shape(), background);
    }
    if (m_borderWidth <= 0 || !m_borderColor.isValid())
        return false;
    // The border lies above the widget's own painting, so the widget paints
    // first, inside this same paint event.
    static_cast<QObject *>(m_widget)->event(event);
    QPainter painter(m_widget);
    paintBorder(painter);
    // The direct call to event() went past the event filters, so it did not come back here. The
    // widget has now painted, and a second delivery would paint over the border.
    return true;
}

void ViewLayer::paintBorder(QPainter &painter) const
{
    // Inside the bounds, as a layer draws its border.
    const qreal half = m_borderWidth / 2;
    // A pen is centred on its path, so the path moves in by half the width: for a border of 2 it
    // runs 1 inside the edge and the stroke fills the outer 2.
    const QRectF rect = QRectF(m_widget->rect()).adjusted(half, half, -half, -half);
    // The path's radius shrinks by the same half: a corner of 10 with a border of 2 gives 9, so
    // the stroke's outer edge keeps 10.
    const qreal radius = std::max(0.0, std::min(m_cornerRadius, std::min(rect.width(), rect.height()) / 2) - half);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(m_borderColor, m_borderWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(rect, radius, radius);
}

void ViewLayer::scheduleFlashFrame()
{
    m_flashFrame = m_scheduler->schedule(flashFrameSeconds, [this] { flashFrame(); });
}

void ViewLayer::flashFrame()
{
    // Asked for on the last pass too, so that the widget is painted with its own background once
    // the flash has ended.
    m_widget->update();
    if (m_flash && m_flash->isRunning(m_scheduler->now()))
        scheduleFlashFrame();
    else
        m_flash.reset();
}

void setCornerRadius(QWidget *widget, qreal radius)
{
    // A matching radius leaves the layer's masking as it is. A widget without a layer gets one
    // even for radius 0.
    if (const ViewLayer *layer = ViewLayer::of(widget); layer && layer->cornerRadius() == radius)
        return;
    ViewLayer *layer = ViewLayer::ensure(widget);
    layer->setCornerRadius(radius);
    layer->setMasksToBounds(true);
}

void flashBackground(QWidget *widget, const QColor &color, double seconds)
{
    ViewLayer::ensure(widget)->addFlash(color, seconds);
}

void addThinBorder(QWidget *widget)
{
    // Posted with the widget as context: dropped when the widget goes first.
    MainThread::post(
        [widget] {
            // Looked up when the posted work runs, so a layer attached after the call still gets
            // the border.
            if (ViewLayer *layer = ViewLayer::of(widget)) {
                layer->setBorder(thinBorderWidth, Qt::black);
                layer->setMasksToBounds(true);
            }
        },
        widget);
}
