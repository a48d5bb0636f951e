/*
 * Keeps one picture and repaints when it is replaced. The widget's own painting goes through the
 * static paintImage(), which restores the painter's state for its caller.
 */
#include "ImageView.h"

#include "Extensions/Views/ViewLayer.h"

#include <QPainter>

ImageView::ImageView(QWidget *parent)
    : QWidget(parent)
{
    ViewLayer::ensure(this);
}

void ImageView::setImage(const QImage &image)
{
    m_image = image;
    update();
}

void ImageView::paintEvent(QPaintEvent *)
{
    const ViewLayer *layer = ViewLayer::of(this);
    QPainter painter(this);
    paintImage(painter, rect(), m_image, layer && layer->masksToBounds() ? layer->cornerRadius() : 0);
}

void ImageView::paintImage(QPainter &painter, const QRectF &bounds, const QImage &image, qreal cornerRadius)
{
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return;
    // A 200 x 100 picture in bounds of 100 x 100 becomes 100 x 50, with 25 left free above and
    // below.
    const QSizeF fitted = QSizeF(image.size()).scaled(bounds.size(), Qt::KeepAspectRatio);
    const QRectF target(bounds.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);

    painter.save();
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    if (cornerRadius <= 0) {
        painter.drawImage(target, image);
    } else {
        // Filling the rounded shape with the picture gives smooth edges,
        // where a clip path would cut them hard.
        QBrush picture(image);
        // Maps the brush's picture pixels onto the target; without it the brush would tile the
        // picture at its own size from the painter's origin.
        QTransform placement;
        placement.translate(target.left(), target.top());
        placement.scale(target.width() / image.width(), target.height() / image.height());
        picture.setTransform(placement);
        QPainterPath visible;
        visible.addRect(target);
        // The corners belong to the bounds, not to the fitted picture, and the intersection keeps
        // the brush from repeating in the free margins.
        painter.fillPath(ViewLayer::roundedShape(bounds, cornerRadius).intersected(visible), picture);
    }
    painter.restore();
}
