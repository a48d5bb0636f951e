/*
 * Encodes images as PNG in memory; the colour overload paints a solid picture and passes it to the
 * image overload.
 */
#include "TestPictures.h"

#include <QBuffer>

QByteArray pngOf(const QImage &picture)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return png;
}

QByteArray pngOf(const QColor &color, const QSize &size)
{
    QImage picture(size, QImage::Format_ARGB32);
    picture.fill(color);
    return pngOf(picture);
}
