#pragma once

#include "Infrastructures/ImageDownloader/ImageDownloader.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QUrl>
#include <functional>
#include <optional>

// The pictures of one painted column. A drawn cell has no view of its own to
// load into, so loads are kept per address: the first cell that asks for an
// address starts its load, every cell showing it gets the picture, and an
// address is tried once (with the loader's retries) however often its cells
// are drawn again.
class CellImageSource : public QObject
{
    Q_OBJECT
public:
    // `arrived` runs when a picture came in, so the cells can be drawn again.
    CellImageSource(ImageLoadOptions options, std::function<void()> arrived, QObject *parent = nullptr);

    // The picture of `url` now: the loaded one, else the placeholder of the
    // options (none without one).
    std::optional<QImage> image(const QUrl &url);

    void setImageDownloader(ImageDownloader *downloader) { m_downloader = downloader; }

private:
    // Addresses remembered before the oldest loads are let go.
    static constexpr int maximumAddresses = 2000;

    struct Entry {
        QObject *target = nullptr;
        std::optional<QImage> image;
    };

    void forgetAll();

    ImageLoadOptions m_options;
    std::function<void()> m_arrived;
    ImageDownloader *m_downloader = nullptr;
    QHash<QUrl, Entry> m_entries;
};
