#include "ApplicationIcon.h"

#include <QDir>

namespace ApplicationIcon {

QIcon icon()
{
    QIcon icon;
    const QDir sizes(QStringLiteral(":/icons"));
    // Each file's own size is read when it is added, so the small drawing is
    // used at 16 px instead of a scaled-down large one.
    for (const QString &name : sizes.entryList({QStringLiteral("*.png")}, QDir::Files))
        icon.addFile(sizes.filePath(name));
    return icon;
}

} // namespace ApplicationIcon
