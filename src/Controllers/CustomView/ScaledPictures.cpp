/*
 * Renders each picture once into a pixmap cached by image, size, corner radius and pixel ratio, so
 * a change in any of these renders anew.
 */
#include "ScaledPictures.h"

#include "ImageView.h"

#include <QPaintDevice>
#include <QPainter>

ScaledPictures::ScaledPictures(qint64 maximumBytes)
    : m_pictures(maximumBytes)
{
}

void ScaledPictures::draw(QPainter &painter, const QRect &bounds, const QImage &image, qreal cornerRadius)
{
    if (image.isNull() || bounds.isEmpty())
        return;
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const Key key{image.cacheKey(), bounds.size(), cornerRadius, ratio};
    QPixmap *picture = m_pictures.object(key);
    if (!picture) {
        const QSize pixels = (QSizeF(bounds.size()) * ratio).toSize();
        // Four bytes a pixel: 20 by 20 at ratio 2 is 40 by 40 pixels, 6400 bytes.
        const qint64 bytes = qint64(pixels.width()) * pixels.height() * 4;
        // QCache deletes an object costing more than its maximum on insertion, which would leave
        // `picture` dangling for the final draw.
        if (bytes > m_pictures.maxCost()) {
            ImageView::paintImage(painter, bounds, image, cornerRadius);
            return;
        }
        picture = new QPixmap(pixels);
        picture->setDevicePixelRatio(ratio);
        picture->fill(Qt::transparent);
        {
            QPainter scaled(picture);
            ImageView::paintImage(scaled, QRectF(QPointF(0, 0), QSizeF(bounds.size())), image, cornerRadius);
        }
        m_pictures.insert(key, picture, bytes);
    }
    painter.drawPixmap(bounds.topLeft(), *picture);
}
