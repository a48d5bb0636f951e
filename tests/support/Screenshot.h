#pragma once

#include <QImage>
#include <QString>

// Saves `image` as <name>.png in build/screenshots/ (created when missing)
// and returns the file's path, or an empty text when it could not be written.
QString saveScreenshot(const QImage &image, const QString &name);
