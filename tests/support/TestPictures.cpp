/*
 * Turns test pictures into PNG bytes through an in-memory buffer, and counts lines of dark text by
 * scanning pixel rows from the top.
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

int darkTextLines(const QImage &picture)
{
    int lines = 0;
    bool inLine = false;
    for (int y = 0; y < picture.height(); ++y) {
        bool dark = false;
        for (int x = 0; x < picture.width() && !dark; ++x)
            dark = qGray(picture.pixel(x, y)) < 110;
        // Counted at the first dark row only: rows dark, dark, light, dark give two lines.
        if (dark && !inLine)
            ++lines;
        inLine = dark;
    }
    return lines;
}

QByteArray pngOf(const QColor &color, const QSize &size)
{
    QImage picture(size, QImage::Format_ARGB32);
    picture.fill(color);
    return pngOf(picture);
}
