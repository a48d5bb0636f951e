#pragma once

#include <QImage>
#include <QString>

// Writes `image` to build/screenshots/<name>.png for a person to look at;
// false when it could not be written.
bool saveScreenshot(const QImage &image, const QString &name);
