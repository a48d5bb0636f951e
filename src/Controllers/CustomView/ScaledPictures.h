#pragma once

#include <QCache>
#include <QImage>
#include <QPixmap>
#include <QRect>

class QPainter;

// Pictures drawn the way ImageView draws them (fitted, centred, corners cut
// round), kept ready at the size they are drawn at. A table cell draws the
// same few pictures (icons, badges) over and over, and scaling a picture
// down with smoothing is most of what drawing it costs; a kept one is only
// copied into place. Bounded: the pictures drawn least recently go first.
class ScaledPictures
{
public:
    // Keeps pictures of up to `maximumBytes` in all.
    explicit ScaledPictures(qint64 maximumBytes = 4 * 1024 * 1024);

    // Draws `image` as ImageView::paintImage draws it in `bounds`.
    void draw(QPainter &painter, const QRect &bounds, const QImage &image, qreal cornerRadius = 0);

    int count() const { return int(m_pictures.count()); }

private:
    struct Key {
        qint64 image;
        QSize size;
        qreal cornerRadius;
        qreal devicePixelRatio;
        bool operator==(const Key &other) const = default;
    };
    friend size_t qHash(const Key &key, size_t seed) noexcept
    {
        return qHashMulti(seed, key.image, key.size.width(), key.size.height(), key.cornerRadius,
                          key.devicePixelRatio);
    }

    QCache<Key, QPixmap> m_pictures;
};
