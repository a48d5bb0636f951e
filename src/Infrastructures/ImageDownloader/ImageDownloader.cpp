/*
 * Serves a picture from the memory cache, then the disk cache, then an HTTP request shared by the
 * targets waiting for its address. load() records one Load per target, and startAttempt() adds it
 * to the Fetch of its address. finishFetch() removes that Fetch and passes its waiters to
 * deliver() or attemptFailed(), which may schedule startAttempt() again. Targets are bare pointers
 * that serve as map keys, so a late answer must also match the id it was issued for. The maps have
 * no lock and rely on main-thread use.
 */
#include "ImageDownloader.h"

#include "BuildConfig.h"
#include "ImageDiskCache.h"
#include "Infrastructures/DecodedImage.h"
#include "Infrastructures/Http/HttpSession.h"
#include "Infrastructures/HttpUserAgent.h"
#include "Infrastructures/Logger.h"
#include "Infrastructures/MainThread.h"
#include "Infrastructures/TaskQueue.h"

#include <QStandardPaths>
#include <algorithm>

namespace {

// The same text keys the memory cache and m_fetches, so the address kept in a Load is enough to
// find its fetch again.
QString cacheKey(const QUrl &url)
{
    return url.toString(QUrl::FullyEncoded);
}

std::shared_ptr<HttpSession> makeImageSession()
{
    // Pictures come from the service's hosts, which get the same browser
    // User-Agent as its pages.
    auto configuration = HttpSessionConfiguration::defaultConfiguration();
    configuration.headers.set("User-Agent", desktopBrowserUserAgentHeader());
    return HttpSession::create(configuration);
}

// The memory cache counts kibibytes, so that its limit fits its cost type.
qsizetype memoryCostOf(const QImage &image)
{
    // A 64 x 64 picture at 4 bytes a pixel takes 16384 bytes and costs 16. A 10 x 10 one takes 400
    // bytes, which divides to 0 and is raised to 1, so tiny pictures still count towards the
    // limit.
    return std::max<qsizetype>(1, image.sizeInBytes() / 1024);
}

} // namespace

ImageDownloader &ImageDownloader::shared()
{
    // Lives to the end of the process: views may load until the last moment.
    static ImageDownloader *downloader = new ImageDownloader;
    return *downloader;
}

QString ImageDownloader::defaultCacheDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QLatin1Char('/')
        + QStringLiteral(MIVOLTA_APPLICATION_ID) + QStringLiteral("/Images");
}

// The later initializers read m_configuration, not the moved-from parameter, so that member must
// stay declared before m_session and m_diskCache.
ImageDownloader::ImageDownloader(Configuration configuration, QObject *parent)
    : QObject(parent),
      m_configuration(std::move(configuration)),
      m_session(m_configuration.session ? m_configuration.session : makeImageSession()),
      m_diskCache(std::make_unique<ImageDiskCache>(m_configuration.cacheDirectory.isEmpty()
                                                       ? defaultCacheDirectory()
                                                       : m_configuration.cacheDirectory,
                                                   m_configuration.clock))
{
    if (!m_configuration.scheduler)
        m_configuration.scheduler = Scheduler::main();
    m_memoryCache.setMaxCost(std::max<qsizetype>(1, qsizetype(m_configuration.memoryCacheLimit / 1024)));
}

ImageDownloader::~ImageDownloader()
{
    // Cut the connections while m_loads still exists; the QObject base would drop them only after
    // the members are destroyed.
    for (auto &[target, load] : m_loads)
        disconnect(load.targetDestroyed);
    // HttpTask does not call handlers from inside cancel(), so m_fetches cannot change during this
    // loop. A completion that comes later finds its QPointer null.
    for (auto &[key, fetch] : m_fetches)
        fetch.task->cancel();
}

void ImageDownloader::load(QObject *target, const QUrl &url, const ImageLoadOptions &options, ShowImage show)
{
    MainThread::require("ImageDownloader::load");
    Q_ASSERT(target);
    if (!target)
        return;
    // This comes before the address checks, so an empty or refused address also ends the running
    // load. It also clears the map entry: emplace() below would keep an old one and drop the new
    // load.
    cancel(target);
    const auto showPlaceholder = [placeholder = options.placeholder, show] {
        if (placeholder && show)
            show(*placeholder);
    };
    if (url.isEmpty()) {
        showPlaceholder();
        return;
    }
    if (!isHttpUrl(url)) {
        // The address itself may be long (a data: address holds its content).
        LOG_ERROR(QStringLiteral("Refused an image address that is not http or https: scheme \"") + url.scheme()
                  + QLatin1Char('"'));
        showPlaceholder();
        return;
    }
    // A forced refresh skips both caches, but still joins a request already under way for the
    // address, because startAttempt() looks only at m_fetches.
    if (!options.forceRefresh) {
        if (const std::optional<QImage> image = cachedImage(url)) {
            if (show)
                show(*image);
            return;
        }
    }

    Load load;
    // Loads and fetches draw ids from one counter. The id tells this load from a later one for the
    // same target.
    load.id = m_nextId++;
    load.url = url;
    load.options = options;
    load.show = show;
    load.retriesLeft = std::max(0, options.retryCount);
    // By the time destroyed() is emitted the view's own class is already torn down. cancel() uses
    // the pointer just as a key to compare and never dereferences it.
    load.targetDestroyed = connect(target, &QObject::destroyed, this, [this, target] { cancel(target); });
    m_loads.emplace(target, std::move(load));
    startAttempt(target);
    // Last, so that a view which starts another load from its setter wins.
    showPlaceholder();
}

void ImageDownloader::cancel(QObject *target)
{
    MainThread::require("ImageDownloader::cancel");
    // A load waiting for its retry is in no fetch's waiters, so leaveFetch() then changes nothing,
    // even if other targets are fetching the same address.
    if (const std::optional<Load> load = takeLoad(target))
        leaveFetch(cacheKey(load->url), target);
}

bool ImageDownloader::isLoading(const QObject *target) const
{
    return m_loads.count(const_cast<QObject *>(target)) > 0;
}

void ImageDownloader::setDiskCacheExpiry(std::chrono::seconds expiry)
{
    m_diskCache->setExpiry(expiry);
}

std::chrono::seconds ImageDownloader::diskCacheExpiry() const
{
    return m_diskCache->expiry();
}

void ImageDownloader::removeExpiredDiskEntries()
{
    m_diskCache->removeExpiredEntries();
}

// The folder name is copied before posting, so the worker never touches m_diskCache. Pictures in
// the memory cache are not cleared and can still be shown.
void ImageDownloader::clearDiskCache(std::function<void()> completion)
{
    // Deleting many files takes a while; launch goes on meanwhile.
    TaskQueue::background()->post([directory = m_diskCache->directory(), self = QPointer<ImageDownloader>(this),
                                   completion = std::move(completion)]() mutable {
        ImageDiskCache::clearDirectory(directory);
        // The downloader may be destroyed while the files are being deleted, so `self` is tested
        // after the hop back, on the main thread.
        MainThread::post([self, completion = std::move(completion)] {
            if (self && completion)
                completion();
        });
    });
}

QString ImageDownloader::diskCacheDirectory() const
{
    return m_diskCache->directory();
}

// A disk hit is decoded and promoted to memory. Expiry is checked for the disk copy alone; a
// picture held in memory is served whatever its age.
std::optional<QImage> ImageDownloader::cachedImage(const QUrl &url)
{
    const QString key = cacheKey(url);
    // QCache owns the object and may delete it on a later insert, so a QImage is returned by
    // value; it shares its pixels.
    if (const QImage *image = m_memoryCache.object(key))
        return *image;
    const std::optional<QByteArray> bytes = m_diskCache->data(url);
    if (!bytes)
        return std::nullopt;
    const DecodedImage decoded = decodeImage(*bytes);
    if (decoded.image.isNull()) {
        LOG_ERROR(QStringLiteral("Dropped an unreadable image from the disk cache: ") + key + QStringLiteral(": ")
                  + decoded.error);
        // Without this removal the broken entry would be read and rejected again on later loads
        // until it expired.
        m_diskCache->remove(url);
        return std::nullopt;
    }
    m_memoryCache.insert(key, new QImage(decoded.image), memoryCostOf(decoded.image));
    // Return the decoded image, not the cached pointer: QCache deletes an object at once if its
    // cost exceeds the whole limit.
    return decoded.image;
}

// The disk receives the bytes as downloaded, not a re-encoded picture. A failed write is just
// logged, and the picture is still delivered.
void ImageDownloader::remember(const QUrl &url, const QImage &image, const QByteArray &bytes,
                               const QByteArray &contentType)
{
    const QString key = cacheKey(url);
    m_memoryCache.insert(key, new QImage(image), memoryCostOf(image));
    if (!m_diskCache->store(url, bytes, contentType))
        LOG_ERROR(QStringLiteral("Could not keep an image in the disk cache: ") + key);
}

void ImageDownloader::startAttempt(QObject *target)
{
    const auto it = m_loads.find(target);
    if (it == m_loads.end())
        return;
    const Load &load = it->second;
    const QString key = cacheKey(load.url);
    auto fetch = m_fetches.find(key);
    if (fetch == m_fetches.end()) {
        Fetch started;
        started.id = m_nextId++;
        started.url = load.url;
        HttpRequest request = HttpRequest::get(load.url);
        request.maximumBodySize = maximumImageSize;
        started.task = m_session->request(request);
        // The fetch id travels with the handler, so the late completion of a cancelled fetch
        // cannot end a newer fetch of the same address.
        started.task->onComplete([self = QPointer<ImageDownloader>(this), key, id = started.id](
                                     const HttpCompletion &completion) {
            if (self)
                self->finishFetch(key, id, completion);
        });
        fetch = m_fetches.emplace(key, std::move(started)).first;
    }
    // The load id is stored beside the target because the target may have moved on to another load
    // when the answer comes.
    fetch->second.waiters.append({target, load.id});
}

void ImageDownloader::finishFetch(const QString &key, quint64 fetchId, const HttpCompletion &completion)
{
    const auto it = m_fetches.find(key);
    if (it == m_fetches.end() || it->second.id != fetchId)
        return;
    const QUrl url = it->second.url;
    const QList<QPair<QObject *, quint64>> waiters = it->second.waiters;
    // The fetch leaves the map before any callback runs, so a callback that loads this address
    // again starts a new request instead of joining a finished one. The address and waiters are
    // copied first because erasing destroys them.
    m_fetches.erase(it);

    QString failure;
    DecodedImage decoded;
    if (completion.error) {
        failure = completion.error->description();
    } else {
        decoded = decodeImage(completion.data);
        if (decoded.image.isNull())
            failure = QStringLiteral("not an image (") + decoded.error + QLatin1Char(')');
    }
    if (!failure.isEmpty()) {
        LOG_ERROR(QStringLiteral("Image download failed: ") + key + QStringLiteral(": ") + failure);
        for (const auto &[target, loadId] : waiters)
            attemptFailed(target, loadId);
        return;
    }
    const QByteArray contentType = completion.response ? completion.response->header("Content-Type") : QByteArray();
    // Caching comes before delivery, so a callback that asks for the same address can be served
    // from the caches.
    remember(url, decoded.image, completion.data, contentType);
    // An earlier callback may cancel or destroy a later target; deliver() looks each one up again
    // and skips those that are gone.
    for (const auto &[target, loadId] : waiters)
        deliver(target, loadId, decoded.image);
}

// With a retryCount of 3, the first three failures log 1/3, 2/3 and 3/3 and schedule another
// attempt. The fourth finds retriesLeft at 0 and drops the load, after four attempts in all.
void ImageDownloader::attemptFailed(QObject *target, quint64 loadId)
{
    const auto it = m_loads.find(target);
    if (it == m_loads.end() || it->second.id != loadId)
        return;
    Load &load = it->second;
    if (load.retriesLeft <= 0) {
        takeLoad(target); // the placeholder stays
        return;
    }
    --load.retriesLeft;
    const int retryCount = std::max(0, load.options.retryCount);
    LOG_DEBUG(QStringLiteral("Retrying image download (") + QString::number(retryCount - load.retriesLeft)
              + QLatin1Char('/') + QString::number(retryCount) + QStringLiteral("): ") + cacheKey(load.url));
    // The scheduler takes fractional seconds: an interval of 1500 ms becomes 1.5.
    const double seconds = std::chrono::duration<double>(load.options.retryInterval).count();
    // The load stays in m_loads during the delay, so isLoading() remains true and the target can
    // still be cancelled.
    load.retry = m_configuration.scheduler->schedule(seconds, [this, target, loadId] {
        const auto current = m_loads.find(target);
        if (current != m_loads.end() && current->second.id == loadId)
            startAttempt(target);
    });
}

void ImageDownloader::deliver(QObject *target, quint64 loadId, const QImage &image)
{
    const auto it = m_loads.find(target);
    if (it == m_loads.end() || it->second.id != loadId)
        return;
    // The load is taken out before its callback runs. Removing it afterwards would delete a new
    // load the callback had started for the same target, and the local copy keeps the callback
    // alive while it runs.
    const std::optional<Load> load = takeLoad(target);
    if (load->show)
        load->show(image);
}

void ImageDownloader::leaveFetch(const QString &key, QObject *target)
{
    const auto it = m_fetches.find(key);
    if (it == m_fetches.end())
        return;
    Fetch &fetch = it->second;
    const qsizetype removed = fetch.waiters.removeIf([target](const auto &waiter) { return waiter.first == target; });
    // With two waiters, the first to leave has no effect on the transfer; the second empties the
    // list and stops it.
    if (removed > 0 && fetch.waiters.isEmpty()) {
        // Nobody waits for the answer any more: stop the transfer.
        const std::shared_ptr<HttpTask> task = fetch.task;
        // Erasing destroys the Fetch and leaves `fetch` dangling, which is why the task pointer
        // was copied out first.
        m_fetches.erase(it);
        task->cancel();
    }
}

// Ends a load for delivery, cancellation and final failure alike. Disconnecting matters because a
// leftover connection would pile up with those of the target's later loads.
std::optional<ImageDownloader::Load> ImageDownloader::takeLoad(QObject *target)
{
    const auto it = m_loads.find(target);
    if (it == m_loads.end())
        return std::nullopt;
    std::optional<Load> load(std::move(it->second));
    m_loads.erase(it);
    disconnect(load->targetDestroyed);
    return load;
}
