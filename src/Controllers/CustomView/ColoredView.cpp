/*
 * Paints one colour over the part of the widget that needs redrawing, and asks for a repaint only
 * when the colour really changes.
 */
#include "ColoredView.h"

#include "Extensions/Views/ViewLayer.h"

#include <QPaintEvent>
#include <QPainter>

QColor ColoredView::defaultFillColor()
{
    return QColor(0x8E, 0x8E, 0x93);
}

ColoredView::ColoredView(QWidget *parent)
    : QWidget(parent)
{
    ViewLayer::ensure(this);
}

void ColoredView::setFillColor(const QColor &color)
{
    if (color == m_fillColor)
        return;
    m_fillColor = color;
    update();
}

void ColoredView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    // Source-over lets a translucent colour blend with what lies beneath.
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.fillRect(event->rect(), m_fillColor);
}
