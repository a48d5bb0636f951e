/*
 * Runs one stream attempt at a time and passes its chats to the delegate. connect stops the
 * previous attempt, builds a throttle and a transport and starts the view loop; decoded messages
 * then reach handleSegmentMessage, which filters duplicates and sends each chat either into a
 * history batch or straight to the delegate. The diagnostics object given to connect travels with
 * the attempt, and work that arrives late is checked with isCurrent before it touches the client.
 * The set of message ids outlives a resumed connection, which is how repeated messages are
 * recognised.
 */
#include "NdgrClient.h"

#include "DiagnosticText.h"
#include "Infrastructures/Async/Scheduler.h"
#include "Infrastructures/Http/HttpError.h"
#include "Infrastructures/HttpUserAgent.h"
#include "Infrastructures/Logger.h"
#include "NdgrChatMaker.h"
#include "NdgrTransport.h"
#include "NdgrViewFetch.h"
#include "NdgrViewLoop.h"
#include "ViewIteration.h"

#include <QCoreApplication>
#include <QThread>

namespace {

// The transport renews a session that has served this long.
constexpr double maximumSessionAge = 300.0;
// Room the id set starts a program with, so a busy start does not grow it
// step by step.
constexpr qsizetype expectedMessageIds = 16384;

// False as well when no application object exists.
bool onMainThread()
{
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

void requireMainThread(const char *operation)
{
    if (!onMainThread())
        qFatal("%s must run on the main thread", operation);
}

QString number(qint64 value)
{
    return QString::number(value);
}

QDateTime dateOf(const google::protobuf::Timestamp &timestamp)
{
    // Milliseconds are the finest unit kept: 5 seconds and 250,000,000 nanoseconds give 5250, and
    // any smaller remainder is cut off.
    return QDateTime::fromMSecsSinceEpoch(timestamp.seconds() * 1000 + timestamp.nanos() / 1000000, Qt::UTC);
}

bool announcesProgramEnd(const Dwango_Nicolive_Chat_Data_NicoliveState &state)
{
    return state.has_program_status()
           && state.program_status().state() == Dwango_Nicolive_Chat_Data_ProgramStatus::Ended;
}

// The chat a message brings, if any: a comment or notice, or a marquee's
// operator comment. Returned rather than assigned, so that a comment is made
// where the caller keeps it.
std::optional<Chat> chatOf(const Dwango_Nicolive_Chat_Service_Edge_ChunkedMessage &message, const QDateTime &receivedAt)
{
    // A state counts only for its marquee, and a signal brings no chat.
    if (message.has_message())
        return NdgrChatMaker::makeChat(message.message(), receivedAt);
    if (message.has_state() && message.state().has_marquee())
        return NdgrChatMaker::makeOperatorCommentChat(message.state().marquee(), receivedAt);
    return std::nullopt;
}

} // namespace

NdgrClient::Settings NdgrClient::Settings::standard()
{
    Settings settings;
    settings.configuration = HttpSessionConfiguration::defaultConfiguration();
    settings.configuration.headers.set(QByteArrayLiteral("User-Agent"), desktopBrowserUserAgentHeader());
    // Seconds the remaining segments get to finish once the program has ended; endDrainDeadline
    // then shuts the transport down.
    settings.endDrainTimeout = 5.0;
    settings.throttlePolicy = NdgrRequestThrottle::Policy{0.0, {10, 20, 40, 80}, 300.0, 30.0, 100};
    settings.timeoutPolicy = NdgrStreamTimeout::Policy{{60.0, 60.0}, {10.0, 30.0}};
    settings.retryPolicy = NdgrRequestRetrier::Policy{5, 0.5, true};
    return settings;
}

NdgrClient::NdgrClient(QObject *parent) : NdgrClient(Settings::standard(), parent) {}

NdgrClient::NdgrClient(Settings settings, QObject *parent) : QObject(parent), m_settings(std::move(settings)) {}

// Repeats the steps of disconnect without its hop to the main thread, since a call queued on an
// object being destroyed would not be run.
NdgrClient::~NdgrClient()
{
    // Nothing may outlive the client and call back into it.
    m_activeDiagnostics.reset();
    if (auto task = std::move(m_streamTask))
        task->cancel();
    if (auto transport = std::move(m_streamSession))
        transport->shutdown();
}

NdgrClientDelegate *NdgrClient::delegate() const
{
    return m_delegate.get();
}

void NdgrClient::setDelegate(NdgrClientDelegate *delegate)
{
    m_delegate.reset(delegate);
}

// The throttle, transport, time-outs and end deadline all take their scheduler from here, so one
// supplied in the settings drives them together.
std::shared_ptr<Scheduler> NdgrClient::scheduler() const
{
    return m_settings.scheduler ? m_settings.scheduler : Scheduler::main();
}

qint64 NdgrClient::currentUnixTime() const
{
    const QDateTime now = m_settings.wallClock ? m_settings.wallClock() : QDateTime::currentDateTimeUtc();
    return now.toSecsSinceEpoch();
}

// Can be called from any thread; off the main thread it only queues itself and returns before
// anything has happened. A call without diagnostics is refused before disconnect, so it leaves a
// running stream alone.
void NdgrClient::connect(const QUrl &viewUri, const QDateTime &beginTime,
                         std::shared_ptr<ConnectionDiagnostics> diagnostics, bool resume)
{
    if (!onMainThread()) {
        // The arguments are captured by value because the caller's references may be gone when the
        // queued call runs.
        QMetaObject::invokeMethod(
            this, [this, viewUri, beginTime, diagnostics, resume] { connect(viewUri, beginTime, diagnostics, resume); },
            Qt::QueuedConnection);
        return;
    }
    if (!diagnostics) {
        LOG_ERROR(QStringLiteral("connect without diagnostics, ignored."));
        return;
    }
    disconnect();

    const qint64 beginAt = beginTime.toSecsSinceEpoch();
    // A fresh start forgets the ids and begins at the program's start. A resume keeps the
    // delivered ids, so messages the server sends again are dropped as duplicates.
    if (!resume) {
        m_receivedMessageMetaIds.clear();
        m_receivedMessageMetaIds.reserve(expectedMessageIds);
        m_resumeAt = beginAt;
    }

    // The throttle's callback may run after the client is gone or has moved on to another attempt,
    // so it holds a weak pointer and tests both.
    QPointer<NdgrClient> weakClient(this);
    auto throttle = NdgrRequestThrottle::create(
        m_settings.throttlePolicy, [diagnostics](const QString &text) { diagnostics->log(text); },
        [weakClient, diagnostics] {
            if (!weakClient || !weakClient->isCurrent(diagnostics))
                return;
            if (auto *delegate = weakClient->delegate())
                delegate->ndgrClientDidWaitForRateLimit(diagnostics);
        },
        scheduler());
    requireMainThread("NdgrTransport creation");
    HttpSessionConfiguration configuration = m_settings.configuration;
    configuration.scheduler = scheduler();
    // A View stays open while its segments stream: none of them may wait for
    // a connection, or its header time-out would run before it is even sent.
    configuration.parallelTransfers = 1 + NdgrViewFetch::maximumConcurrentSegments;
    // The clock holds the scheduler itself, so the transport can read the time without going
    // through the client.
    const auto clock = scheduler();
    auto transport = std::make_shared<NdgrTransport>(throttle, maximumSessionAge, std::move(configuration),
                                                     [clock] { return clock->now(); });

    // A resume with no recorded position falls back to the program's start.
    const qint64 at = m_resumeAt ? *m_resumeAt : beginAt;
    // The attempt is registered before the loop starts, because anything the loop reports at once
    // is already checked against the active diagnostics.
    m_streamSession = transport;
    m_activeDiagnostics = diagnostics;
    m_connected = false;
    m_duplicateCount = 0;
    logStart(diagnostics, *transport, resume, at);

    m_streamTask = NdgrViewLoop::start(this, viewUri, at, diagnostics, transport);
}

void NdgrClient::logStart(const std::shared_ptr<ConnectionDiagnostics> &diagnostics, const NdgrTransport &transport,
                          bool resume, qint64 at) const
{
    using DiagnosticText::boolean;
    using DiagnosticText::shortest;
    const auto &throttle = m_settings.throttlePolicy;
    const auto &retry = m_settings.retryPolicy;
    const auto &limits = m_settings.timeoutPolicy;
    diagnostics->log(QStringLiteral("NDGR取得制御: 最小間隔=") + shortest(throttle.interval)
                     + QStringLiteral("秒, HTTP 429待機再試行上限=") + number(throttle.retryDelays.size())
                     + QStringLiteral("回"));
    // The factor 1.5 and the ±50% spread are fixed text, not read from the policy, so a change to
    // the retry back-off has to be repeated here.
    diagnostics->log(QStringLiteral("NDGR通信再試行: 上限=") + number(retry.maxRetries)
                     + QStringLiteral("回（初回取得を除く）, 初回待機=") + shortest(retry.initialDelay)
                     + QStringLiteral("秒, 以降は倍率1.5・±50%の揺らぎ"));
    diagnostics->log(QStringLiteral("NDGR通信接続更新: タイムアウト後のURLSession更新=")
                     + boolean(retry.renewConnectionOnTimeout) + QStringLiteral(", HTTP計測の接続再利用で効果を確認"));
    // The age is asked of the transport, so the log shows the limit actually in force.
    diagnostics->log(QStringLiteral("NDGR通信接続予防更新: Session再利用上限=") + shortest(transport.maximumSessionAge())
                     + QStringLiteral("秒（作成時から）, 新規HTTP割り当て時に確認, 受信中の通信は継続, 更新後の初回HTTPを計測"));
    diagnostics->log(QStringLiteral("NDGR開始 (View: ヘッダー待ち=") + shortest(limits.view.header)
                     + QStringLiteral("秒, 本文待ち=") + shortest(limits.view.body)
                     + QStringLiteral("秒 / Segment: ヘッダー待ち=") + shortest(limits.segment.header)
                     + QStringLiteral("秒, 本文待ち=") + shortest(limits.segment.body) + QStringLiteral("秒), 再開=")
                     + boolean(resume) + QStringLiteral(", at=") + number(at));
}

// Harmless when nothing is running, since the log, task and transport steps are each guarded. From
// another thread it stops whichever attempt is current when the queued call runs.
void NdgrClient::disconnect()
{
    if (!onMainThread()) {
        QMetaObject::invokeMethod(this, [this] { disconnect(); }, Qt::QueuedConnection);
        return;
    }
    if (m_activeDiagnostics)
        m_activeDiagnostics->log(QStringLiteral("NDGR停止: 受信Taskと当該接続のHTTPをキャンセル, 重複除外=")
                                 + number(m_duplicateCount));
    // Cleared before anything is cancelled, so that callbacks set off by the cancellation no
    // longer count as belonging to the current attempt.
    m_activeDiagnostics.reset();
    if (auto task = std::move(m_streamTask))
        task->cancel();
    // The member is emptied before shutdown runs, so a call back into the client finds no session
    // to shut down twice.
    if (auto transport = std::move(m_streamSession))
        transport->shutdown();
    // History the stopped attempt collected never reaches the delegate: a
    // resumed stream must deliver those messages again.
    m_receivedMessageMetaIds.dropHeld();
}

QUrl NdgrClient::appending(const QUrl &url, const QString &name, const QString &value)
{
    if (!url.isValid())
        return url;
    // Name and value are encoded separately, so an '&' or '=' inside a value cannot start another
    // item.
    const QString item = QString::fromLatin1(QUrl::toPercentEncoding(name)) + QLatin1Char('=')
                         + QString::fromLatin1(QUrl::toPercentEncoding(value));
    // Reading the query fully encoded keeps the escapes it already has. With query "a=1", adding
    // "at" and "5" gives "a=1&at=5"; an empty query gets no leading '&'.
    const QString query = url.query(QUrl::FullyEncoded);
    QUrl result = url;
    result.setQuery(query.isEmpty() ? item : query + QLatin1Char('&') + item, QUrl::StrictMode);
    if (!result.isValid()) {
        LOG_ERROR(QStringLiteral("failed to make url."));
        return url;
    }
    return result;
}

// Each retrieval gets its own time-out and retrier, while the throttle comes from the transport
// and is shared by the whole attempt.
NdgrStreamReader::Retrieval NdgrClient::makeRetrieval(const QUrl &url, ConnectionDiagnostics::Activity activity,
                                                      const std::shared_ptr<ConnectionDiagnostics> &diagnostics,
                                                      const std::shared_ptr<NdgrTransport> &transport,
                                                      const QString &label, const NdgrStreamTimeout::Limits &limits)
{
    QPointer<NdgrClient> weakClient(this);
    // Turns false once the client is destroyed or the attempt is no longer current.
    auto isActive = [weakClient, diagnostics] { return weakClient && weakClient->isCurrent(diagnostics); };
    auto report = [diagnostics, label](const QString &text) { diagnostics->log(label + QStringLiteral(": ") + text); };
    auto timeout = NdgrStreamTimeout::create(limits, isActive, report, scheduler());
    // The retrier shares this retrieval's time-out object, so it has to be created before the
    // pointer is moved into the retrieval below.
    auto retrier = NdgrRequestRetrier::create(report, transport->throttle(), timeout, m_settings.retryPolicy);

    NdgrStreamReader::Retrieval retrieval;
    retrieval.uri = url;
    retrieval.activity = activity;
    retrieval.diagnostics = diagnostics;
    retrieval.transport = transport;
    retrieval.label = label;
    retrieval.timeout = std::move(timeout);
    retrieval.retrier = std::move(retrier);
    // The larger limit is used so that this interval does not undercut either stage: limits of 10
    // and 30 seconds give 30.
    retrieval.timeoutInterval = std::max(limits.header, limits.body);
    retrieval.isActive = std::move(isActive);
    retrieval.scheduler = scheduler();
    retrieval.wallClock = m_settings.wallClock;
    return retrieval;
}

void NdgrClient::flushHistory(ChatHistory &history, const std::shared_ptr<ConnectionDiagnostics> &diagnostics)
{
    if (!isCurrent(diagnostics) || history.chats.isEmpty())
        return;
    // The ids become delivered before the delegate is called. If the delegate disconnects in the
    // callback, dropHeld would otherwise forget ids of chats it has just been handed.
    m_receivedMessageMetaIds.deliverHeld();
    // The batch is taken out and the list emptied first, so a flush from within the callback finds
    // nothing to send twice. totalCount is left as it is and keeps counting across batches.
    QList<Chat> chats = std::move(history.chats);
    history.chats.clear();
    if (auto *delegate = m_delegate.get())
        delegate->ndgrClientDidReceiveHistory(chats, diagnostics);
}

// Reports completion at most once for a history. The last batch goes out first, so the delegate
// has the collected chats before it hears of the end.
void NdgrClient::completeHistory(ChatHistory &history, const std::shared_ptr<ConnectionDiagnostics> &diagnostics)
{
    if (!isCurrent(diagnostics) || history.didFinish)
        return;
    if (m_streamSession)
        m_streamSession->throttle()->logSummary(QStringLiteral("履歴取得完了"));
    flushHistory(history, diagnostics);
    history.didFinish = true;
    // Asked again because the flush may have called the delegate, which can end or replace the
    // attempt.
    if (!isCurrent(diagnostics))
        return;
    if (auto *delegate = m_delegate.get())
        delegate->ndgrClientDidCompleteHistory(diagnostics);
}

NdgrClient::SegmentStep NdgrClient::handleSegmentMessage(const Dwango_Nicolive_Chat_Service_Edge_ChunkedMessage &message,
                                                         NdgrArrival &arrival,
                                                         const std::shared_ptr<ConnectionDiagnostics> &diagnostics,
                                                         const std::shared_ptr<ViewIteration> &view,
                                                         ChatHistory &history,
                                                         const std::shared_ptr<NdgrTransport> &transport,
                                                         bool segmentCancelled)
{
    using Payload = Dwango_Nicolive_Chat_Service_Edge_ChunkedMessage;
    if (segmentCancelled)
        return SegmentStep::cancelled;
    if (!isCurrent(diagnostics))
        return SegmentStep::readOn;

    // The view points into the message's own storage, so it must not be used beyond the message.
    const std::string_view id = message.meta().id();
    // The id's slot is fetched while the chat is made.
    const std::optional<MessageIdSet::Prepared> preparedId =
        id.empty() ? std::nullopt : std::optional(m_receivedMessageMetaIds.prepare(id));
    const auto payload = message.payload_case();
    // Other payloads leave here and therefore do not count as first data.
    if (payload != Payload::kMessage && payload != Payload::kState && payload != Payload::kSignal)
        return SegmentStep::readOn;
    // Handled before the first-data step, so an end state alone does not report a connection, and
    // a marquee in the same state is not shown.
    if (payload == Payload::kState && announcesProgramEnd(message.state())) {
        beginEndDrain(diagnostics, transport, m_settings.endDrainTimeout, view);
        return SegmentStep::endSegment;
    }
    std::optional<Chat> chat = chatOf(message, arrival.receivedAt);

    // Comes before the test for a chat, because a signal or a state without a marquee also proves
    // that data is flowing.
    if (!m_connected) {
        m_connected = true;
        diagnostics->log(QStringLiteral("NDGR実データ受信 → 接続成功"));
        if (auto *delegate = m_delegate.get())
            delegate->ndgrClientDidReceiveFirstData(diagnostics);
        // The delegate may have disconnected or reconnected inside the callback.
        if (!isCurrent(diagnostics))
            return SegmentStep::readOn;
    }
    if (!chat)
        return SegmentStep::readOn;

    // False from hold or deliver means the id is already known. During history ids are only held,
    // and become final in flushHistory. Messages without an id skip the test and are passed on
    // each time.
    if (preparedId
        && !(history.isFetching ? m_receivedMessageMetaIds.hold(*preparedId)
                                : m_receivedMessageMetaIds.deliver(*preparedId))) {
        ++m_duplicateCount;
        return SegmentStep::readOn;
    }

    if (history.isFetching) {
        // A history row shows when the comment was made, not when it was fetched.
        if (message.meta().has_at())
            chat->date = dateOf(message.meta().at());
        history.chats.append(std::move(*chat));
        ++history.totalCount;
        return SegmentStep::readOn;
    }

    // The flag lives in the arrival, so several live chats in one arrival mark the activity only
    // once.
    if (!arrival.commentActivityMarked) {
        diagnostics->markActivity(ConnectionDiagnostics::Activity::comment);
        arrival.commentActivityMarked = true;
    }
    if (auto *delegate = m_delegate.get())
        delegate->ndgrClientDidReceiveChat(*chat, diagnostics);
    return SegmentStep::readOn;
}

// Lets segments already being read finish after the program's end, up to the time limit, while
// nothing new is fetched. Several segments may announce the end; the first one starts the drain
// and the others return at once.
void NdgrClient::beginEndDrain(const std::shared_ptr<ConnectionDiagnostics> &diagnostics,
                               const std::shared_ptr<NdgrTransport> &transport, double timeout,
                               const std::shared_ptr<ViewIteration> &view)
{
    if (view->programEnded)
        return;
    view->programEnded = true;
    requireMainThread("beginEndDrain");
    // New requests are refused before the throttle is stopped, so work released by the stop does
    // not begin another fetch.
    transport->setAcceptsRequests(false);
    transport->throttle()->stop(HttpError::explicitlyCancelled());
    diagnostics->log(QStringLiteral("NDGR Segment: サーバーから放送終了状態を受信"));
    // The empty error ends the view as a normal finish, not as a failure.
    if (view->stop)
        view->stop(ErrorPtr());
    // The segment that brought the end state is still counted, hence the minus one: 3 pending are
    // logged as 2 remaining.
    diagnostics->log(QStringLiteral("NDGR終了待ち開始: 残りSegment=") + number(view->pendingSegments - 1)
                     + QStringLiteral(", 上限=") + DiagnosticText::shortest(timeout)
                     + QStringLiteral("秒, 新規取得・復旧は行わない"));
    // The timer holds the view weakly, so a view that finishes early is not kept alive until the
    // deadline.
    std::weak_ptr<ViewIteration> weakView = view;
    view->endDeadline = scheduler()->schedule(
        timeout, [weakView, diagnostics, transport] { endDrainDeadline(weakView, diagnostics, transport); });
}

// Does nothing when the view is gone or its segments have all finished. It works only with what it
// is given and so does not need the client.
void NdgrClient::endDrainDeadline(const std::weak_ptr<ViewIteration> &weakView,
                                  const std::shared_ptr<ConnectionDiagnostics> &diagnostics,
                                  const std::shared_ptr<NdgrTransport> &transport)
{
    const auto view = weakView.lock();
    if (!view || view->pendingSegments <= 0)
        return;
    diagnostics->log(QStringLiteral("NDGR終了待ち上限: 未完了Segment=") + number(view->pendingSegments)
                     + QStringLiteral(", HTTPをキャンセルして終了"));
    transport->shutdown();
}
