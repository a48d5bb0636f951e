#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

// The program's pictures, by asset name, from the resources compiled into
// the program. A name without an asset is a build fault: the program stops
// with "Unable to load image asset named <name>.".
namespace Images {

QImage image(const QString &name);

// Every asset name the windows ask for.
QStringList names();

} // namespace Images
