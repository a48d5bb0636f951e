#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// A picture as decoded from the bytes an image host sent, whatever type they
// claim to be. QImageReader refuses a picture that would need more memory
// than its allocation limit (QImageReader::allocationLimit()), so a small
// answer cannot unpack into a huge image.
struct DecodedImage
{
    QImage image;
    QString error; // when the image is null
};

DecodedImage decodeImage(const QByteArray &bytes);
