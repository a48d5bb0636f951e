/*
 * Writes an image as a PNG into a directory fixed at build time.
 */
#include "Screenshot.h"

#include <QDir>

QString saveScreenshot(const QImage &image, const QString &name)
{
    QDir directory(QStringLiteral(MIVOLTA_SCREENSHOT_DIR));
    // Creates the directory with its parents, and also succeeds when it already exists.
    if (!directory.mkpath(QStringLiteral(".")))
        return QString();
    const QString path = directory.filePath(name + QStringLiteral(".png"));
    return image.save(path) ? path : QString();
}
