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
    if (m_image.isNull() || m_image.width() <= 0 || m_image.height() <= 0)
        return;
    const QSizeF fitted = QSizeF(m_image.size()).scaled(size(), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);

    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const ViewLayer *layer = ViewLayer::of(this);
    if (!layer || !layer->masksToBounds()) {
        painter.drawImage(target, m_image);
        return;
    }
    // Filling the layer's shape with the picture gives smooth rounded edges,
    // where a clip path would cut them hard.
    QBrush picture(m_image);
    QTransform placement;
    placement.translate(target.left(), target.top());
    placement.scale(target.width() / m_image.width(), target.height() / m_image.height());
    picture.setTransform(placement);
    QPainterPath visible;
    visible.addRect(target);
    painter.fillPath(layer->shape().intersected(visible), picture);
}
