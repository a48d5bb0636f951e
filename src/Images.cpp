/*
 * Loads PNG pictures from the compiled-in resources by asset name and keeps each decoded one for
 * later calls.
 */
#include "Images.h"

#include <QHash>
#include <mutex>

namespace Images {

QImage image(const QString &name)
{
    // Images are implicitly shared: keeping them makes later look-ups a copy
    // of a handle rather than a decode.
    static std::mutex mutex;
    static QHash<QString, QImage> loaded;
    // Held during the decode as well, so two threads asking for the same new name do not both load
    // it.
    const std::lock_guard guard(mutex);
    if (const auto found = loaded.constFind(name); found != loaded.constEnd())
        return *found;
    // The name "stop_black" becomes ":/images/stop_black.png".
    const QImage image(QStringLiteral(":/images/") + name + QStringLiteral(".png"));
    // qFatal() ends the program, so a null image is neither cached nor returned.
    if (image.isNull())
        qFatal("%s", qPrintable(QStringLiteral("Unable to load image asset named ") + name + QStringLiteral(".")));
    loaded.insert(name, image);
    return image;
}

QStringList names()
{
    return {
        QStringLiteral("arrow_upward_black"), QStringLiteral("arrow_downward_black"),
        QStringLiteral("play_arrow_black"),   QStringLiteral("stop_black"),
        QStringLiteral("DefaultUserImage"),   QStringLiteral("DefaultLiveThumbnailImage"),
        QStringLiteral("PremiumIppan"),       QStringLiteral("PremiumPremium"),
        QStringLiteral("PremiumMisc"),        QStringLiteral("HandleNameOverRawId"),
        QStringLiteral("HandleNameOver184Id"), QStringLiteral("UserIdRawId"),
        QStringLiteral("UserId184Id"),
    };
}

} // namespace Images
