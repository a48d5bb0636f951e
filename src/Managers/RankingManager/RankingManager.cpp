/*
 * Reads the ranking pages on a timer and tells each registered delegate the rank of its program. A
 * reading starts in queryRank and alternates between queryPage and handlePageResponse, which asks
 * for a page only after the one before it has arrived, until finishQuery ends it. The ranks gather
 * in m_rankMap, where notifyRanks looks up each delegate's program after a full reading and
 * whenever a delegate is added. m_isQuerying keeps readings from overlapping, and dead delegates
 * are dropped before each page.
 */
#include "RankingManager.h"

#include "Infrastructures/Http/HttpSession.h"
#include "Infrastructures/HttpUserAgent.h"
#include "Infrastructures/Logger.h"
#include "RankingPage.h"

#include <QCoreApplication>
#include <QPointer>

namespace {

QString objectIdentifier(const void *object)
{
    if (!object)
        return QStringLiteral("-");
    // Address 255 gives "0xff".
    return QStringLiteral("0x") + QString::number(reinterpret_cast<quintptr>(object), 16);
}

} // namespace

RankingManager &RankingManager::shared()
{
    static RankingManager *manager = new RankingManager(Options{}, QCoreApplication::instance());
    return *manager;
}

// The session is chosen from m_options, not from the moved-from parameter; this works because
// m_options is declared, and so initialized, before m_session.
RankingManager::RankingManager(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_session(m_options.session ? m_options.session : HttpSession::shared())
{
}

RankingManager::~RankingManager()
{
    LOG_DEBUG("deinit");
}

void RankingManager::addDelegate(RankingManagerDelegate *delegate, const QString &liveProgramId)
{
    // The mutex must be recursive: startQueryTimer leads to keepOnlyLiveDelegates, which locks it
    // again, and delegates called under the lock may register or unregister.
    std::lock_guard lock(m_mutex);
    removeRegistrationsOf(delegate);
    m_delegates.append({liveProgramId, WeakRef<RankingManagerDelegate>(delegate)});
    logDelegates();
    startQueryTimer();
    // Every registered delegate hears its rank again here, not just the new one.
    notifyRanks();
}

void RankingManager::removeDelegate(RankingManagerDelegate *delegate)
{
    std::lock_guard lock(m_mutex);
    removeRegistrationsOf(delegate);
    logDelegates();
    // Called after the removal because the timer stops only once the list is empty.
    stopQueryTimer();
}

void RankingManager::removeRegistrationsOf(RankingManagerDelegate *delegate)
{
    // Dead registrations go in the same pass, so they cannot keep the timer running.
    m_delegates.removeIf([delegate](const Registration &registration) {
        return registration.second.refersTo(delegate) || !registration.second.isAlive();
    });
}

void RankingManager::startQueryTimer()
{
    if (m_queryTimer) {
        logDebugMessage(QStringLiteral("Query already scheduled, skip query timer scheduling."));
        return;
    }
    m_queryTimer = new QTimer(this);
    m_queryTimer->setInterval(m_options.queryInterval);
    connect(m_queryTimer, &QTimer::timeout, this, &RankingManager::queryRank);
    m_queryTimer->start();
    logDebugMessage(QStringLiteral("Query timer scheduled."));
    // A QTimer first fires after a full interval, so without this call the first reading would
    // start 60 seconds late by default.
    queryRank();
}

void RankingManager::stopQueryTimer()
{
    if (!m_queryTimer) {
        logDebugMessage(QStringLiteral("Query already not invalidated, skip query timer invalidating."));
        return;
    }
    if (!m_delegates.isEmpty()) {
        logDebugMessage(QStringLiteral("There're ") + QString::number(m_delegates.size())
                        + QStringLiteral(" delegate(s) registered, skip query timer invalidating."));
        return;
    }
    m_queryTimer->stop();
    // This can run inside the timer's own timeout signal, through queryRank, so the timer must not
    // be deleted directly.
    m_queryTimer->deleteLater();
    // Null is what isQueryTimerRunning and startQueryTimer take as "polling is off". A reading
    // under way is not cancelled here; queryPage ends it when it finds no delegates.
    m_queryTimer = nullptr;
    logDebugMessage(QStringLiteral("Query timer invalidated."));
}

bool RankingManager::keepOnlyLiveDelegates()
{
    std::lock_guard lock(m_mutex);
    const qsizetype before = m_delegates.size();
    m_delegates.removeIf([](const Registration &registration) { return !registration.second.isAlive(); });
    if (m_delegates.size() != before) {
        logDelegates();
        if (m_delegates.isEmpty())
            stopQueryTimer();
    }
    return !m_delegates.isEmpty();
}

void RankingManager::queryRank()
{
    // Windows that went away without unregistering get no more readings.
    if (!keepOnlyLiveDelegates())
        return;
    // Five pages with a timeout of up to 60 seconds each can outlast the 60-second interval; a
    // tick that falls in that time is dropped, not queued.
    if (m_isQuerying) {
        logDebugMessage(QStringLiteral("Seems the rank querying is in progress, skip to proceed."));
        return;
    }
    // Starting empty keeps a program that has left the ranking from holding its old rank.
    m_rankMap.clear();
    m_rankUpdatedDate.reset();
    // Set before queryPage, which may call finishQuery at once if the delegates have gone
    // meanwhile.
    m_isQuerying = true;
    sendToDelegates(QStringLiteral("Rank: Started query..."));
    queryPage(1);
}

void RankingManager::queryPage(int page)
{
    if (!keepOnlyLiveDelegates()) {
        // Without this m_isQuerying would stay true and block all later readings.
        finishQuery();
        return;
    }
    HttpRequest request = HttpRequest::get(RankingPage::makePageUrl(page, m_options.clock().toMSecsSinceEpoch()));
    request.headers.set("User-Agent", desktopBrowserUserAgentHeader());
    request.timeoutInterval = m_options.requestTimeoutSeconds;
    auto task = m_session->request(request);
    // The response may arrive after the manager is destroyed; the QPointer is then null and the
    // response is dropped.
    task->onComplete([weakThis = QPointer<RankingManager>(this), page](const HttpCompletion &completion) {
        if (weakThis)
            weakThis->handlePageResponse(page, completion);
    });
}

void RankingManager::handlePageResponse(int page, const HttpCompletion &completion)
{
    // One failed page gives up the whole reading: no ranks are announced, the date stays unset,
    // and the next timer tick begins again at page 1.
    if (completion.error) {
        logDebugMessage(QStringLiteral("Failed at page ") + QString::number(page) + QStringLiteral(", ")
                        + completion.error->description());
        finishQuery();
        return;
    }
    const QHash<QString, int> ranks = RankingPage::parseRanks(completion.text());
    // A program found on two pages, for instance because it moved between requests, keeps the rank
    // from the later page.
    for (auto it = ranks.constBegin(); it != ranks.constEnd(); ++it)
        m_rankMap.insert(it.key(), it.value());
    // After page 4 this requests page 5; after page 5 it falls through and the reading is
    // complete.
    if (page < RankingPage::pageCount) {
        queryPage(page + 1);
        return;
    }
    // The date must be set first, since notifyRanks passes it on.
    m_rankUpdatedDate = m_options.clock();
    notifyRanks();
    finishQuery();
}

void RankingManager::finishQuery()
{
    m_isQuerying = false;
    sendToDelegates(QStringLiteral("Rank: Finished query."));
}

void RankingManager::notifyRanks()
{
    // The copy keeps the loop valid when a delegate registers or unregisters from its handler.
    const QList<Registration> registrations = m_delegates;
    for (const Registration &registration : registrations) {
        const QString &liveProgramId = registration.first;
        // The contains() check is needed because value() alone would report a missing program as
        // rank 0.
        const std::optional<int> rank = m_rankMap.contains(liveProgramId)
            ? std::optional<int>(m_rankMap.value(liveProgramId))
            : std::nullopt;
        sendToDelegates(QStringLiteral("Rank: Notifying rank #") + (rank ? QString::number(*rank) : QStringLiteral("-"))
                        + QStringLiteral(" for ") + liveProgramId + QStringLiteral(" → ")
                        + objectIdentifier(registration.second.get()));
        // The reference is asked again because the debug message just sent runs delegate code that
        // may have destroyed this one.
        if (auto *delegate = registration.second.get())
            delegate->rankingManagerDidUpdateRank(rank, m_rankUpdatedDate);
    }
}

void RankingManager::logDelegates() const
{
    LOG_DEBUG([this] {
        QStringList entries;
        for (const Registration &registration : m_delegates)
            entries << registration.first + QStringLiteral(": ") + objectIdentifier(registration.second.get());
        return QStringLiteral("delegates: [") + entries.join(QStringLiteral(", ")) + QStringLiteral("]");
    }());
}

void RankingManager::logDebugMessage(const QString &message)
{
    LOG_DEBUG(message);
    // A delegate already taken off the list does not get the text, so a window that unregisters
    // misses the messages about stopping the timer.
    sendToDelegates(QStringLiteral("Rank: ") + message);
}

void RankingManager::sendToDelegates(const QString &message)
{
    // A window may unregister from inside its handler.
    const QList<Registration> registrations = m_delegates;
    for (const Registration &registration : registrations) {
        // An earlier handler in this loop may have destroyed a later delegate, hence the check at
        // each step.
        if (auto *delegate = registration.second.get())
            delegate->rankingManagerDidReceiveDebugMessage(message);
    }
}
