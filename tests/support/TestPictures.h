#pragma once

#include <QByteArray>
#include <QColor>
#include <QSize>

// The PNG bytes of a picture filled with `color`, as an image host answers.
QByteArray pngOf(const QColor &color, const QSize &size = QSize(48, 48));
