/*
 * Asks for a live program's watch page until it yields a thumbnail address, then repeats that
 * address to the delegate on each timer tick. start clears the old state and fires a first tick by
 * hand; timerFired either requests the page or reports the stored address. The page answer comes
 * back through the HTTP task and has to match the current program id before it is stored and
 * reported.
 */
#include "LiveThumbnailManager.h"

#include "Infrastructures/Async/RepeatingTimer.h"
#include "Infrastructures/Http/HttpSession.h"
#include "Infrastructures/HttpUserAgent.h"
#include "Infrastructures/Logger.h"
#include "LiveWatchPage.h"

#include <QDateTime>
#include <QPointer>

LiveThumbnailManager::LiveThumbnailManager(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_session(m_options.session ? m_options.session : HttpSession::shared())
{
}

LiveThumbnailManager::~LiveThumbnailManager()
{
    LOG_DEBUG("deinit");
}

void LiveThumbnailManager::start(const QString &liveProgramId, LiveThumbnailManagerDelegate *delegate)
{
    invalidateTimer();
    m_liveProgramId = liveProgramId;
    m_delegate.reset(delegate);
    // Without this the first tick would report the former program's picture under the new id.
    m_originalThumbnailUrl.reset();
    scheduleTimer();
}

void LiveThumbnailManager::stop()
{
    // Only the timer goes. The program id and the delegate stay, which is why a pending answer
    // still passes the id check and is reported.
    invalidateTimer();
}

QUrl LiveThumbnailManager::makeThumbnailUrl(const QUrl &originalUrl, const QDateTime &)
{
    return originalUrl;
}

void LiveThumbnailManager::invalidateTimer()
{
    // Safe from inside a tick (a delegate may start another program).
    m_timer.reset();
    LOG_DEBUG("Invalidated timer.");
}

void LiveThumbnailManager::scheduleTimer()
{
    const auto scheduler = m_options.scheduler ? m_options.scheduler : Scheduler::main();
    // The timer takes seconds: the default 60000 ms becomes 60.0.
    const double seconds = std::chrono::duration<double>(m_options.interval).count();
    m_timer = std::make_unique<RepeatingTimer>(scheduler, seconds, [this] { timerFired(); });
    LOG_DEBUG("Scheduled timer.");
    // Fired by hand, so that the page is requested now and not after a first full interval.
    timerFired();
}

void LiveThumbnailManager::timerFired()
{
    if (!m_liveProgramId) {
        LOG_ERROR(QStringLiteral("Missing live program id: -"));
        return;
    }
    if (!m_originalThumbnailUrl) {
        queryLivePage(*m_liveProgramId);
        return;
    }
    const QUrl url = makeThumbnailUrl(*m_originalThumbnailUrl, QDateTime::currentDateTimeUtc());
    LOG_DEBUG(QStringLiteral("Made live thumbnail url: ") + url.toString(QUrl::FullyEncoded));
    tellDelegate(url, *m_liveProgramId);
}

void LiveThumbnailManager::queryLivePage(const QString &liveProgramId)
{
    const QUrl pageUrl = LiveWatchPage::pageUrl(liveProgramId);
    if (!pageUrl.isValid()) {
        LOG_ERROR(QStringLiteral("Invalid live page url: ") + m_liveProgramId.value_or(QStringLiteral("-")));
        return;
    }
    HttpRequest request = HttpRequest::get(pageUrl);
    request.headers.set("User-Agent", desktopBrowserUserAgentHeader());
    request.timeoutInterval = m_options.requestTimeoutSeconds;
    auto task = m_session->request(request);
    // The manager may be gone when the answer comes, hence the QPointer. The id is copied to tell
    // later which program was asked for.
    task->onComplete([weakThis = QPointer<LiveThumbnailManager>(this), liveProgramId](const HttpCompletion &completion) {
        if (weakThis)
            weakThis->handlePageResponse(liveProgramId, completion);
    });
}

void LiveThumbnailManager::handlePageResponse(const QString &liveProgramId, const HttpCompletion &completion)
{
    // The window has moved on to another program: this picture is not its.
    if (liveProgramId != m_liveProgramId) {
        LOG_DEBUG(QStringLiteral("Dropped live thumbnail answer of ") + liveProgramId);
        return;
    }
    if (completion.error) {
        LOG_ERROR(completion.error->description());
        return;
    }
    const std::optional<QUrl> thumbnailUrl = LiveWatchPage::extractThumbnailUrl(completion.text());
    if (!thumbnailUrl) {
        LOG_ERROR(QStringLiteral("Live thumbnail extraction failed."));
        return;
    }
    // Stored only after the checks above; a failed answer leaves it empty, so the next tick
    // requests the page again.
    m_originalThumbnailUrl = thumbnailUrl;
    LOG_DEBUG(QStringLiteral("Fetched live thumbnail url: ") + thumbnailUrl->toString(QUrl::FullyEncoded));
    tellDelegate(*thumbnailUrl, liveProgramId);
}

void LiveThumbnailManager::tellDelegate(const QUrl &thumbnailUrl, const QString &liveProgramId)
{
    // The delegate is held weakly and may be gone by now; then the address is not reported.
    if (auto *delegate = m_delegate.get())
        delegate->liveThumbnailManagerDidGetThumbnailUrl(this, thumbnailUrl, liveProgramId);
}
