#include "Screenshot.h"

#include <QDir>

bool saveScreenshot(const QImage &image, const QString &name)
{
    const QString directory = QStringLiteral(MIVOLTA_SCREENSHOT_DIR);
    if (!QDir().mkpath(directory))
        return false;
    return image.save(directory + QLatin1Char('/') + name + QStringLiteral(".png"));
}
