#pragma once

#include "ImageView.h"

// The program's thumbnail: a fixed height, and a width that follows the
// picture's proportions (square while there is no picture).
class LiveThumbnailImageView : public ImageView
{
    Q_OBJECT
    Q_PROPERTY(float thumbnailHeight READ thumbnailHeight WRITE setThumbnailHeight)
public:
    explicit LiveThumbnailImageView(QWidget *parent = nullptr);

    float thumbnailHeight() const { return m_thumbnailHeight; }
    void setThumbnailHeight(float height);

    void setImage(const QImage &image) override;

    // The picture's height over its width; 1 without a picture.
    static double aspectRatio(const QImage &image);

private:
    void applySize();

    float m_thumbnailHeight = 0;
    double m_aspectRatio = 1;
};
