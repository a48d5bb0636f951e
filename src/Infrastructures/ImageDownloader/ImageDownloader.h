#pragma once

// Loads pictures from http and https addresses into views, with a memory and
// a disk cache.
//
//   ImageLoadOptions options;
//   options.placeholder = Images::image("DefaultUserImage");
//   options.retryCount = 3;
//   options.retryInterval = std::chrono::seconds(1);
//   ImageDownloader::shared().load(iconView, url, options,
//                                  [iconView](const QImage &image) { iconView->setImage(image); });
//
// `show` hears the placeholder at once (when there is one) and the picture
// when it has arrived; a picture found in the memory or disk cache is shown
// before load() returns, without the placeholder. A load that fails leaves the
// placeholder (the failure is logged; the view is not told). Every call and
// every callback is on the main thread.
//
// One load runs per target (pass the view itself): a new load for the same
// target, a load without an address, cancel(target) and the target's
// destruction each end the running one, which then never calls back, so
// `show` may hold the view by a plain pointer. Loads of one address share one
// request, which stops when no load waits for it any more.
//
// Only http and https addresses are fetched, and redirects are followed only
// to such addresses; any other address makes no request and leaves the
// placeholder.

#include "Infrastructures/Async/Scheduler.h"

#include <QCache>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>

class HttpSession;
class HttpTask;
class ImageDiskCache;
struct HttpCompletion;

struct ImageLoadOptions
{
    // Shown while the picture loads and kept when it cannot be loaded. To keep
    // the picture a view shows until a new one arrives, pass that picture.
    std::optional<QImage> placeholder;
    // Attempts after the first failed one, each `retryInterval` after the
    // failure before it.
    int retryCount = 0;
    std::chrono::milliseconds retryInterval{0};
    // Fetches from the network even when a cache holds the address (an address
    // whose picture changes); the answer replaces the cached picture.
    bool forceRefresh = false;
};

class ImageDownloader : public QObject
{
    Q_OBJECT

public:
    using ShowImage = std::function<void(const QImage &)>;
    // Icons and thumbnails are tens of kilobytes; a larger answer is no
    // picture of ours and fails as a load does.
    static constexpr qint64 maximumImageSize = 4 * 1024 * 1024;

    struct Configuration
    {
        // Folder of the disk cache; empty: the user's cache location.
        QString cacheDirectory;
        // Timers of the retry delays; null: the main event loop's.
        std::shared_ptr<Scheduler> scheduler;
        // Dates of disk entries (their expiry); null: the system clock.
        std::function<QDateTime()> clock;
        // Null: a session of our own that sends the desktop-browser User-Agent.
        std::shared_ptr<HttpSession> session;
        // Decoded pictures kept in memory, in bytes.
        qint64 memoryCacheLimit = 64 * 1024 * 1024;
    };

    // The loader every view of the program uses.
    static ImageDownloader &shared();

    explicit ImageDownloader(Configuration configuration, QObject *parent = nullptr);
    ImageDownloader() : ImageDownloader(Configuration{}) {}
    ~ImageDownloader() override;

    void load(QObject *target, const QUrl &url, const ImageLoadOptions &options, ShowImage show);
    void cancel(QObject *target);
    // Whether a load of `target` is under way (waiting for an answer or a retry).
    bool isLoading(const QObject *target) const;

    // How long a picture stays in the disk cache.
    void setDiskCacheExpiry(std::chrono::seconds expiry);
    std::chrono::seconds diskCacheExpiry() const;
    // Deletes the disk entries older than the expiry (older ones are never
    // served, whether deleted yet or not).
    void removeExpiredDiskEntries();
    // Empties the disk cache on a background thread, then calls `completion`
    // on the main thread (not at all when the downloader is gone by then).
    void clearDiskCache(std::function<void()> completion = {});
    QString diskCacheDirectory() const;

    // The user's cache location for pictures.
    static QString defaultCacheDirectory();

private:
    // What one target waits for.
    struct Load
    {
        quint64 id = 0;
        QUrl url;
        ImageLoadOptions options;
        ShowImage show;
        int retriesLeft = 0;
        QMetaObject::Connection targetDestroyed;
        ScheduledWork retry;
    };
    // One request of an address, shared by the loads that wait for it.
    struct Fetch
    {
        quint64 id = 0;
        QUrl url;
        std::shared_ptr<HttpTask> task;
        QList<QPair<QObject *, quint64>> waiters; // target, load id
    };

    std::optional<QImage> cachedImage(const QUrl &url);
    void remember(const QUrl &url, const QImage &image, const QByteArray &bytes, const QByteArray &contentType);
    void startAttempt(QObject *target);
    void finishFetch(const QString &key, quint64 fetchId, const HttpCompletion &completion);
    void attemptFailed(QObject *target, quint64 loadId);
    void deliver(QObject *target, quint64 loadId, const QImage &image);
    void leaveFetch(const QString &key, QObject *target);
    std::optional<Load> takeLoad(QObject *target);

    Configuration m_configuration;
    std::shared_ptr<HttpSession> m_session;
    std::unique_ptr<ImageDiskCache> m_diskCache;
    QCache<QString, QImage> m_memoryCache;
    std::unordered_map<QObject *, Load> m_loads;
    std::map<QString, Fetch> m_fetches;
    quint64 m_nextId = 1;
};
