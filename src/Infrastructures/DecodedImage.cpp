/*
 * Decodes picture bytes in memory and yields either an image or the reader's error text.
 */
#include "DecodedImage.h"

#include <QBuffer>
#include <QImageReader>

DecodedImage decodeImage(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Applies orientation metadata, so sideways photos come out upright.
    reader.setAutoTransform(true);
    DecodedImage decoded{reader.read(), {}};
    if (decoded.image.isNull())
        decoded.error = reader.errorString();
    return decoded;
}
