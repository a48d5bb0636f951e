#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>

// The PNG bytes of `picture`, as an image host answers.
QByteArray pngOf(const QImage &picture);

// The PNG bytes of a picture filled with `color`.
QByteArray pngOf(const QColor &color, const QSize &size = QSize(48, 48));

// The lines of dark text on a light ground in `picture`: each run of pixel
// rows that hold a dark pixel is one line.
int darkTextLines(const QImage &picture);
