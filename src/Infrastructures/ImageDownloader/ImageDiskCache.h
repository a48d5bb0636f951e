#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QNetworkDiskCache>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>

// The downloaded bytes of pictures on disk, keyed by their address. The files
// are those of a QNetworkDiskCache, but no network manager reads them: the
// image downloader asks here first and stores every picture it fetched, so an
// address found here is never requested again, whatever caching headers its
// host sent. Entries are dated when they are stored and count as gone once
// older than the expiry; removeExpiredEntries() deletes them for good.
// Main thread only, but for clearDirectory().
class ImageDiskCache
{
public:
    using Clock = std::function<QDateTime()>;

    static constexpr std::chrono::seconds defaultExpiry{7 * 24 * 60 * 60};

    ImageDiskCache(const QString &directory, Clock clock);

    // The bytes stored for `url`, unless absent or expired.
    std::optional<QByteArray> data(const QUrl &url);
    // Keeps `bytes` for `url` (replacing what was there); false when nothing
    // could be written (a full disk, an unwritable folder).
    bool store(const QUrl &url, const QByteArray &bytes, const QByteArray &contentType);
    void remove(const QUrl &url);

    void setExpiry(std::chrono::seconds expiry) { m_expiry = expiry; }
    std::chrono::seconds expiry() const { return m_expiry; }
    void removeExpiredEntries();
    // Deletes every entry stored in `directory` through a cache object of its
    // own, so it may run on any thread. A cache open on the folder meanwhile
    // finds the entries gone.
    static void clearDirectory(const QString &directory);

    QString directory() const { return m_cache.cacheDirectory(); }

private:
    bool isExpired(const QNetworkCacheMetaData &metaData) const;

    QNetworkDiskCache m_cache;
    Clock m_clock;
    std::chrono::seconds m_expiry = defaultExpiry;
};
