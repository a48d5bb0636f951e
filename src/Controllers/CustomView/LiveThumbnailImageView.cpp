#include "LiveThumbnailImageView.h"

#include <algorithm>
#include <cmath>

LiveThumbnailImageView::LiveThumbnailImageView(QWidget *parent)
    : ImageView(parent)
{
    applySize();
}

void LiveThumbnailImageView::setThumbnailHeight(float height)
{
    m_thumbnailHeight = height;
    applySize();
}

void LiveThumbnailImageView::setImage(const QImage &image)
{
    ImageView::setImage(image);
    m_aspectRatio = aspectRatio(image);
    applySize();
}

double LiveThumbnailImageView::aspectRatio(const QImage &image)
{
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return 1;
    return double(image.height()) / image.width();
}

void LiveThumbnailImageView::applySize()
{
    // Both sides fixed: the height as set, the width from the proportions, so
    // no layout stretches the picture.
    const double height = std::isfinite(m_thumbnailHeight) ? std::max(0.0f, m_thumbnailHeight) : 0.0;
    setFixedSize(int(std::lround(height / m_aspectRatio)), int(std::lround(height)));
}
