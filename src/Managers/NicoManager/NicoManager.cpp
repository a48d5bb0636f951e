/*
 * Drives one live session from connect to disconnect, including the delayed retries between
 * connections. A user connect first tears down the previous session and resets its counters; a
 * recovery connect keeps them and builds new connections for the same program. The active program
 * id marks the session as wanted, while the diagnostics object stands for one attempt, so the two
 * are cleared at different moments. Public calls move to the object's own thread before touching
 * state. The delegate hears of each transition after the connections have been closed.
 */
#include "NicoManager.h"

#include "ConnectionDiagnostics.h"
#include "Infrastructures/Http/HttpSession.h"
#include "Infrastructures/HttpUserAgent.h"
#include "Infrastructures/Logger.h"
#include "Managers/AuthManager/AuthManager.h"

#include <QCoreApplication>
#include <QThread>

namespace {

// Fifteen significant digits hide binary rounding, so 0.1 prints as "0.1"; 1 becomes "1" and then
// "1.0". Text with an exponent, such as "1e+20", is left as it is.
QString shortestSeconds(double seconds)
{
    // "1.0", "2.5": the shortest text, always with a decimal.
    QString text = QString::number(seconds, 'g', 15);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

std::shared_ptr<HttpSession> makeRestSession()
{
    HttpSessionConfiguration configuration = HttpSessionConfiguration::defaultConfiguration();
    configuration.headers.set("User-Agent", desktopBrowserUserAgentHeader());
    // The bearer token must never travel to another origin, and the service
    // has no reason to redirect these calls: a redirect is an error answer.
    configuration.redirectPolicy = HttpRedirectPolicy::doNotFollow;
    return HttpSession::create(configuration);
}

} // namespace

NicoManager::NicoManager(std::unique_ptr<NdgrClientType> ndgrClient, QObject *parent)
    : NicoManager(std::move(ndgrClient), Configuration(), parent)
{
}

// An unset auth manager, session or scheduler in the configuration falls back to the shared
// manager, a new REST session or the main scheduler. The socket factory is taken as given, even
// when empty.
NicoManager::NicoManager(std::unique_ptr<NdgrClientType> ndgrClient, Configuration configuration, QObject *parent)
    : QObject(parent)
    , m_authManager(configuration.authManager ? configuration.authManager : &AuthManager::shared())
    , m_ndgrClient(std::move(ndgrClient))
    , m_session(configuration.session ? configuration.session : makeRestSession())
    , m_recoveryDelays(configuration.recoveryDelays)
    , m_socketFactory(configuration.socketFactory)
    , m_scheduler(configuration.scheduler ? configuration.scheduler : Scheduler::main())
    , m_watchSetupTimeoutSeconds(configuration.watchSetupTimeout)
    , m_watchSocketHandshakeTimeoutSeconds(configuration.watchSocketHandshakeTimeout)
    , m_nicknameRequestTimeout(configuration.nicknameRequestTimeout)
{
}

NicoManager::~NicoManager()
{
    m_recoveryWorkItem.cancel();
    m_watchSetupTimeout.cancel();
    m_watchSocketHandshakeTimeout.cancel();
    m_keepSeatTimer.cancel();
    // The delegate is cleared before the client disconnects, so nothing the client reports while
    // closing is delivered through it to an object already being destroyed.
    if (m_ndgrClient) {
        m_ndgrClient->setDelegate(nullptr);
        m_ndgrClient->disconnect();
    }
    retireWatchSocket();
    LOG_DEBUG("deinit");
}

// Returns true when the call was queued, and the caller must then return at once; false means the
// caller is already on the right thread and goes on itself, with `call` not run. Callers capture
// their arguments by value because the references are gone by the time the queue runs. Qt drops
// the queued call if this object is destroyed first.
bool NicoManager::hopToMainThread(std::function<void()> call)
{
    if (QThread::currentThread() == thread())
        return false;
    QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
    return true;
}

// Compares object identity, not content. Each connect makes a new object and closeConnections
// drops it, so work carrying an older attempt's object no longer matches, and nothing matches
// during a recovery wait. Null is never current.
bool NicoManager::isCurrent(const Diagnostics &diagnostics) const
{
    return diagnostics && m_connectionDiagnostics && diagnostics == m_connectionDiagnostics;
}

// While a retry is waiting there is no current attempt, so lines go to the attempt that failed.
// The result is null when neither exists, which logTo accepts.
NicoManager::Diagnostics NicoManager::targetDiagnostics() const
{
    return m_connectionDiagnostics ? m_connectionDiagnostics : m_recoveryDiagnostics;
}

void NicoManager::logTo(const Diagnostics &diagnostics, const QString &line) const
{
    if (diagnostics)
        diagnostics->log(line);
}

void NicoManager::debugRow(const QString &text)
{
    if (NicoManagerDelegate *delegate = m_delegate.get())
        delegate->nicoManagerDidReceiveDebugMessage(this, text);
}

NicoManager::Diagnostics NicoManager::makeDiagnostics()
{
    QPointer<NicoManager> weakSelf(this);
    return std::make_shared<ConnectionDiagnostics>([weakSelf](const QString &line) {
        // Lines may come from any thread; the window hears them on the main one.
        NicoManager *self = weakSelf.data();
        if (!self)
            return;
        if (QThread::currentThread() == self->thread()) {
            self->forwardDiagnosticsLog(line);
            return;
        }
        QMetaObject::invokeMethod(
            self, [weakSelf, line] { if (weakSelf) weakSelf->forwardDiagnosticsLog(line); }, Qt::QueuedConnection);
    });
}

void NicoManager::forwardDiagnosticsLog(const QString &line)
{
    debugRow(line);
}

void NicoManager::connect(const QString &liveProgramId, const NicoConnectContext &context)
{
    if (hopToMainThread([this, liveProgramId, context] { connect(liveProgramId, context); }))
        return;
    // Until the keychain has answered, no token does not mean signed out:
    // asking for a sign-in now could ask one who is signed in.
    if (m_authManager->isLoadingStoredToken()) {
        connectOnceTheStoredTokenIsLoaded(liveProgramId, context);
        return;
    }

    // A reconnect skips this block, so undelivered history, the attempt count and the resume flag
    // carry over from the attempt that failed.
    if (!context.isReconnect()) {
        if (!m_pendingHistory.isEmpty()) {
            logTo(targetDiagnostics(), QStringLiteral("手動接続切替: 旧接続の未表示履歴") + QString::number(m_pendingHistory.size())
                                            + QStringLiteral("件は新しい画面に通知しない"));
            m_pendingHistory.clear();
        }
        disconnect(NicoDisconnectContext::normal());
        // Must follow the disconnect above, which ends the previous session's initial-history
        // wait; set earlier, this new wait would be handed to that same call.
        m_awaitingInitialHistory = true;
        m_initialHistoryStartedAt = m_scheduler->now();
        m_recoveryAttempt = 0;
        m_resumingLive = false;
        m_hasStartedNdgr = false;
    }

    m_activeProgramId = liveProgramId;
    m_currentConnectContext = context;

    const Diagnostics diagnostics = makeDiagnostics();
    m_connectionDiagnostics = diagnostics;
    diagnostics->log(QStringLiteral("接続開始 context=") + context.description()
                     + QStringLiteral(", 復旧試行(セッション累計)=") + QString::number(m_recoveryAttempt)
                     + QStringLiteral("/") + QString::number(m_recoveryDelays.size()) + QStringLiteral(", 前接続=")
                     + (m_recoveryDiagnostics ? m_recoveryDiagnostics->id() : QStringLiteral("なし")));

    m_ndgrClient->setDelegate(this);

    if (m_authManager->currentToken()) {
        if (NicoManagerDelegate *delegate = m_delegate.get())
            delegate->nicoManagerWillPrepareLive(this);
        requestLiveInfo(liveProgramId, context, diagnostics);
        return;
    }
    diagnostics->log(QStringLiteral("接続中止: 認証トークンなし"));
    // The program id is already set, so this disconnect notifies the delegate of the failure
    // before the sign-in request that follows.
    disconnect(NicoDisconnectContext::failure());
    if (NicoManagerDelegate *delegate = m_delegate.get())
        delegate->nicoManagerNeedsToken(this);
}

// The latest request wins: if A and then B are asked for while the token loads, one callback is
// registered and connects B. A disconnect in between empties the slot, and the callback then does
// nothing.
void NicoManager::connectOnceTheStoredTokenIsLoaded(const QString &liveProgramId, const NicoConnectContext &context)
{
    const bool alreadyWaiting = m_connectAwaitingStoredToken.has_value();
    m_connectAwaitingStoredToken = AwaitedConnect{liveProgramId, context};
    if (alreadyWaiting)
        return;
    m_authManager->whenStoredTokenLoaded(this, [this] {
        // The request is moved out of the member first, because connect may call disconnect, which
        // resets that member while connect still uses references to the id and context.
        if (std::optional<AwaitedConnect> awaited = std::exchange(m_connectAwaitingStoredToken, std::nullopt))
            connect(awaited->liveProgramId, awaited->context);
    });
}

void NicoManager::disconnect(const NicoDisconnectContext &context)
{
    if (hopToMainThread([this, context] { disconnect(context); }))
        return;
    m_connectAwaitingStoredToken.reset();

    logTo(targetDiagnostics(), QStringLiteral("切断実行: context=") + context.description()
                                   + QStringLiteral(", 復旧予約を取り消す"));
    finishInitialHistory(false);
    // Remembered before the id is cleared, so a repeated disconnect closes connections again but
    // does not notify the delegate twice. With the id gone, a reconnect request arriving during
    // the teardown finds no session and is ignored.
    const bool wasActive = m_activeProgramId.has_value();
    m_activeProgramId.reset();
    m_recoveryStartedAt.reset();
    m_recoveryDiagnostics.reset();
    closeConnections();
    if (wasActive) {
        if (NicoManagerDelegate *delegate = m_delegate.get())
            delegate->nicoManagerDidDisconnect(this, context);
    }
}

void NicoManager::reconnect(NicoReconnectReason reason)
{
    if (hopToMainThread([this, reason] { reconnect(reason); }))
        return;
    startRecovery(reason, QStringLiteral("再接続要求"));
}

// Shared by disconnect and startRecovery, so it leaves the program id and the recovery bookkeeping
// alone. The diagnostics are dropped before the client and socket are closed, so anything they
// report from then on belongs to no current attempt.
void NicoManager::closeConnections()
{
    m_recoveryWorkItem.cancel();
    m_watchSetupTimeout.cancel();
    m_watchSocketHandshakeTimeout.cancel();
    m_connectionDiagnostics.reset();
    m_ndgrClient->disconnect();
    stopAllTimers();
    if (m_watchSocket)
        m_watchSocket->close(QWebSocketProtocol::CloseCodeNormal);
    m_live.reset();
    m_isConnected = false;
}

void NicoManager::startRecovery(NicoReconnectReason reason, const QString &detail)
{
    // Several failures of one attempt cost a single retry: while one is scheduled, further
    // requests are ignored.
    if (!m_activeProgramId || m_recoveryWorkItem.isPending())
        return;
    const Diagnostics diagnostics = targetDiagnostics();

    // With three delays, the first three recoveries use indexes 0, 1 and 2, and the fourth ends
    // the session as a failure. The count runs over the whole session; only a user connect sets it
    // back to zero here.
    if (m_recoveryAttempt >= m_recoveryDelays.size()) {
        logTo(diagnostics, QStringLiteral("復旧断念: セッション累計の再接続上限") + QString::number(m_recoveryDelays.size())
                               + QStringLiteral("回, 理由=") + detail);
        disconnect(NicoDisconnectContext::failure());
        return;
    }

    const bool first = !m_recoveryStartedAt.has_value();
    if (first)
        m_recoveryStartedAt = m_scheduler->now();
    // Read before closeConnections clears m_live. The flag is sticky, since a retry that fails
    // before program information arrives has no m_live to tell from.
    m_resumingLive = m_resumingLive || (m_live && !m_live->isTimeShift);
    const double delay = m_recoveryDelays.at(m_recoveryAttempt);
    ++m_recoveryAttempt;
    logTo(diagnostics, QStringLiteral("復旧開始: reason=") + reconnectReasonName(reason) + QStringLiteral(", 理由=")
                           + detail + QStringLiteral(", 試行(セッション累計)=") + QString::number(m_recoveryAttempt)
                           + QStringLiteral("/") + QString::number(m_recoveryDelays.size()) + QStringLiteral(", 待機=")
                           + shortestSeconds(delay) + QStringLiteral("秒, 番組情報・接続先を再取得"));
    // Kept so that lines logged during the wait still have a target and the next connect can name
    // the preceding connection.
    m_recoveryDiagnostics = diagnostics;
    closeConnections();
    if (NicoManagerDelegate *delegate = m_delegate.get())
        delegate->nicoManagerDidDisconnect(this, NicoDisconnectContext::reconnect(reason));
    // Announced once per recovery: later retries find m_recoveryStartedAt set and send only the
    // disconnect notice.
    if (first) {
        if (NicoManagerDelegate *delegate = m_delegate.get())
            delegate->nicoManagerWillReconnect(this, reason);
    }
    const QString liveProgramId = *m_activeProgramId;
    QPointer<NicoManager> weakSelf(this);
    // Scheduled after closeConnections, which cancels this same work item.
    m_recoveryWorkItem = m_scheduler->schedule(delay, [weakSelf, liveProgramId, diagnostics, reason] {
        if (weakSelf)
            weakSelf->performRecoveryAttempt(liveProgramId, diagnostics, reason);
    });
}

void NicoManager::performRecoveryAttempt(const QString &liveProgramId, const Diagnostics &diagnostics,
                                         NicoReconnectReason reason)
{
    // The work item has just run, so it no longer counts as pending; what
    // matters is that no disconnect or new connect came in between.
    if (m_activeProgramId != liveProgramId || m_connectionDiagnostics)
        return;
    m_recoveryWorkItem = ScheduledWork();
    logTo(diagnostics, QStringLiteral("復旧試行を開始: 番組情報を確認"));
    connect(liveProgramId, NicoConnectContext::reconnect(reason));
}

void NicoManager::startBasicTimers()
{
    logTo(m_connectionDiagnostics, QStringLiteral("タイマー開始: mainThread=")
                                       + (QThread::currentThread() == qApp->thread() ? QStringLiteral("true") : QStringLiteral("false"))
                                       + QStringLiteral(", 旧コメントWSあり=false, Ping監視対象=旧コメントWS"));
    // The keep-seat timer is the only one started here.
    startWatchSocketKeepSeatTimer(m_watchSocketKeepSeatInterval);
    logTo(m_connectionDiagnostics, QStringLiteral("NDGR接続: 旧コメントWSの空送信・Ping監視タイマーは起動しない"));
    LOG_DEBUG("Started all timers.");
}

// The recovery, setup and handshake timers are not covered; closeConnections cancels those itself.
void NicoManager::stopAllTimers()
{
    stopWatchSocketKeepSeatTimer();
    LOG_DEBUG("Stopped all timers.");
}
