/*
 * Sets the corner radius from the view's current size, at construction and after each resize
 * event.
 */
#include "CircleImageView.h"

#include "Extensions/Views/ViewLayer.h"

#include <QResizeEvent>
#include <algorithm>

CircleImageView::CircleImageView(QWidget *parent)
    : ImageView(parent)
{
    updateCornerRadius();
}

qreal CircleImageView::cornerRadius(const QSizeF &size)
{
    // A 40 by 60 view gets a radius of 20.
    return std::min(size.width(), size.height()) / 2;
}

void CircleImageView::resizeEvent(QResizeEvent *event)
{
    ImageView::resizeEvent(event);
    updateCornerRadius();
}

void CircleImageView::updateCornerRadius()
{
    setCornerRadius(this, cornerRadius(size()));
}
