/*
 * Keeps picture bytes in a QNetworkDiskCache and ages them by the time they were stored. store()
 * writes the clock's time into the entry's metadata, and data() and removeExpiredEntries() both
 * judge that date through isExpired(). An expired entry is deleted when data() meets it, while the
 * sweep also finds entries nobody asks for.
 */
#include "ImageDiskCache.h"

#include "Infrastructures/Logger.h"

#include <QDirIterator>
#include <QIODevice>
#include <QList>
#include <memory>

ImageDiskCache::ImageDiskCache(const QString &directory, Clock clock) : m_clock(std::move(clock))
{
    if (!m_clock)
        m_clock = &QDateTime::currentDateTimeUtc;
    m_cache.setCacheDirectory(directory);
}

bool ImageDiskCache::isExpired(const QNetworkCacheMetaData &metaData) const
{
    // The entry's "last modified" date is the moment we stored it.
    const QDateTime storedAt = metaData.lastModified();
    // With the default expiry of 604800 seconds, an entry exactly seven days old is expired and
    // one a second younger is not. A date ahead of the clock gives a negative age, so it stays.
    return !storedAt.isValid() || storedAt.secsTo(m_clock()) >= m_expiry.count();
}

std::optional<QByteArray> ImageDiskCache::data(const QUrl &url)
{
    const QNetworkCacheMetaData metaData = m_cache.metaData(url);
    if (!metaData.isValid())
        return std::nullopt;
    if (isExpired(metaData)) {
        m_cache.remove(url);
        return std::nullopt;
    }
    // The caller owns the device that data() returns, hence the unique_ptr.
    const std::unique_ptr<QIODevice> device(m_cache.data(url));
    if (!device)
        return std::nullopt;
    return device->readAll();
}

bool ImageDiskCache::store(const QUrl &url, const QByteArray &bytes, const QByteArray &contentType)
{
    QNetworkCacheMetaData metaData;
    metaData.setUrl(url);
    metaData.setSaveToDisk(true);
    metaData.setLastModified(m_clock());
    QNetworkCacheMetaData::RawHeaderList headers{{"Content-Length", QByteArray::number(bytes.size())}};
    if (!contentType.isEmpty())
        headers.append({"Content-Type", contentType});
    metaData.setRawHeaders(headers);

    QIODevice *device = m_cache.prepare(metaData);
    if (!device)
        return false;
    if (device->write(bytes) != bytes.size()) {
        // Dropping the entry of this address also drops the half-written one.
        m_cache.remove(url);
        return false;
    }
    // The cache owns the prepared device, so it is not deleted here. insert() reports nothing;
    // reading the metadata back shows whether the entry exists.
    m_cache.insert(device);
    return m_cache.metaData(url).isValid();
}

void ImageDiskCache::remove(const QUrl &url)
{
    m_cache.remove(url);
}

void ImageDiskCache::removeExpiredEntries()
{
    // Addresses are gathered first, so that no file is deleted while the iterator still walks the
    // folder.
    QList<QUrl> expired;
    QDirIterator files(m_cache.cacheDirectory(), {QStringLiteral("*.d")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QNetworkCacheMetaData metaData = m_cache.fileMetaData(files.next());
        // Files that do not read as entries are left to the cache's own size limit.
        if (metaData.isValid() && isExpired(metaData))
            expired.append(metaData.url());
    }
    for (const QUrl &url : expired)
        m_cache.remove(url);
    if (!expired.isEmpty())
        LOG_DEBUG(QStringLiteral("Removed expired images from the disk cache: ") + QString::number(expired.size()));
}

void ImageDiskCache::clearDirectory(const QString &directory)
{
    QNetworkDiskCache cache;
    cache.setCacheDirectory(directory);
    cache.clear();
}
