// The watch WebSocket of an attempt: start watching, keep the seat, answer
// pings, learn the message server, obey disconnect and reconnect orders, and
// carry posted comments.

#include "NicoManager.h"

#include "ConnectionDiagnostics.h"
#include "Extensions/NumberText.h"
#include "Infrastructures/HttpUserAgent.h"
#include "Infrastructures/Logger.h"
#include "Infrastructures/WebSocketError.h"
#include "NicoError.h"
#include "WatchSocketFrames.h"

#include <QMetaEnum>

namespace {

// Sub-second or negative intervals would send keep-seat frames in a tight
// loop; the server's value is clamped to a sane range.
int clampedKeepSeatInterval(int64_t seconds)
{
    // Examples: -5 and 0 become 1, 30 stays 30, and 7200 becomes 3600. Clamping comes before the
    // cast, so a huge 64-bit value cannot wrap when narrowed to int.
    return int(std::clamp<int64_t>(seconds, 1, 3600));
}

// The debug record of one socket event. A text frame's text follows in a
// record of its own.
QString eventRecord(NicoManager::WatchSocketEvent event, const QString &detail)
{
    using Event = NicoManager::WatchSocketEvent;
    const QString prefix = QStringLiteral("watch socket event: ");
    // The detail is used for binary, pong and error events only; for a text event it holds the
    // whole message and is left out here.
    switch (event) {
    case Event::connected:
        return prefix + QStringLiteral("connected");
    case Event::disconnected:
        return prefix + QStringLiteral("disconnected");
    case Event::text:
        return prefix + QStringLiteral("text");
    case Event::binary:
        return prefix + QStringLiteral("binary ") + detail;
    case Event::pong:
        return prefix + QStringLiteral("pong ") + detail;
    case Event::error:
        return prefix + QStringLiteral("error ") + detail;
    }
    // Reached only by a value outside the enumeration.
    return prefix;
}

QString errorTypeName(QAbstractSocket::SocketError error)
{
    // valueToKey() returns null for a value without an enumerator; the record then shows the bare
    // number.
    const char *key = QMetaEnum::fromType<QAbstractSocket::SocketError>().valueToKey(error);
    return key ? QString::fromLatin1(key) : QString::number(int(error));
}

} // namespace

QWebSocket *NicoManager::makeSocket(const QNetworkRequest &request)
{
    // A factory, when set, replaces the whole construction and is the only user of the request
    // here. The default socket receives the request later, in open().
    if (m_socketFactory)
        return m_socketFactory(request);
    // QWebSocket checks certificates against the system's trust store and
    // offers no compression extension.
    auto *socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest);
    // The socket is created without a parent, so it lives until retireWatchSocket() schedules its
    // deletion.
    Q_UNUSED(request);
    return socket;
}

void NicoManager::retireWatchSocket()
{
    if (!m_watchSocket)
        return;
    QWebSocket *socket = m_watchSocket.data();
    // The member is cleared and the signals are cut before abort(), because abort() may emit
    // signals at once and they would be handled as events of a live socket. deleteLater() lets a
    // handler of this socket that is still on the stack return first.
    m_watchSocket.clear();
    QObject::disconnect(socket, nullptr, this, nullptr);
    socket->abort();
    socket->deleteLater();
}

// Opens the socket for one attempt. The completion runs when the message server arrives while the
// setup timeout is still pending; if the time runs out first, watchSetupTimedOut() reports the
// failure instead.
void NicoManager::openWatchSocket(const QUrl &url, const Diagnostics &diagnostics, MessageServerCompletion completion)
{
    diagnostics->log(QStringLiteral("視聴用WS: 接続開始"));
    QNetworkRequest request(url);
    request.setRawHeader("User-Agent", desktopBrowserUserAgentHeader());
    request.setTransferTimeout(int(m_watchSocketHandshakeTimeoutSeconds * 1000));

    // The previous socket goes first, so the manager holds one watch socket at a time.
    retireWatchSocket();
    QWebSocket *socket = makeSocket(request);
    m_watchSocket = socket;
    QPointer<QWebSocket> weakSocket(socket);
    // Each signal is funnelled through this one closure. It carries the diagnostics of its own
    // attempt, by which the handler recognises late events, and a weak pointer, so nothing is
    // delivered for a destroyed socket.
    auto deliver = [this, weakSocket, diagnostics, completion](WatchSocketEvent event, const QString &text) {
        if (weakSocket)
            handleWatchSocketEvent(weakSocket.data(), event, text, diagnostics, completion);
    };
    // The handshake limit is lifted before the event is handled; the setup timeout keeps running,
    // since a connected socket has not yet named the message server.
    QObject::connect(socket, &QWebSocket::connected, this, [this, deliver] {
        m_watchSocketHandshakeTimeout.cancel();
        deliver(WatchSocketEvent::connected, {});
    });
    QObject::connect(socket, &QWebSocket::disconnected, this, [deliver] { deliver(WatchSocketEvent::disconnected, {}); });
    QObject::connect(socket, &QWebSocket::textMessageReceived, this,
                     [deliver](const QString &text) { deliver(WatchSocketEvent::text, text); });
    // Only the size is passed on, as the content of binary messages is not used.
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, this, [deliver](const QByteArray &bytes) {
        deliver(WatchSocketEvent::binary, NumberText::byteCountText(bytes.size()));
    });
    QObject::connect(socket, &QWebSocket::pong, this, [deliver](quint64, const QByteArray &payload) {
        deliver(WatchSocketEvent::pong, NumberText::byteCountText(payload.size()));
    });
    QObject::connect(socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this, [deliver](QAbstractSocket::SocketError error) {
        deliver(WatchSocketEvent::error, errorTypeName(error));
    });

    QPointer<NicoManager> weakSelf(this);
    // This limit spans the whole setup, from opening the socket to the message server's address,
    // so it also catches a server that connects and then stays silent.
    m_watchSetupTimeout = m_scheduler->schedule(m_watchSetupTimeoutSeconds, [weakSelf, diagnostics] {
        if (weakSelf)
            weakSelf->watchSetupTimedOut(diagnostics);
    });
    // QWebSocket has no handshake limit of its own. A handshake that runs out
    // of time is an error of the socket, like any other failure to connect.
    m_watchSocketHandshakeTimeout = m_scheduler->schedule(m_watchSocketHandshakeTimeoutSeconds, [weakSelf, weakSocket, deliver] {
        if (!weakSelf || !weakSocket || weakSocket->state() == QAbstractSocket::ConnectedState)
            return;
        // Delivering the error asks for a reconnect, which may do away with this socket. That is
        // why the weak pointer is tested again before abort().
        deliver(WatchSocketEvent::error, errorTypeName(QAbstractSocket::SocketTimeoutError));
        if (weakSocket)
            weakSocket->abort();
    });
    // Opening comes last, when the signals are connected and both limits are armed, so no early
    // event is missed.
    socket->open(request);
}

void NicoManager::handleWatchSocketEvent(QWebSocket *socket, WatchSocketEvent event, const QString &text,
                                         const Diagnostics &diagnostics, const MessageServerCompletion &completion)
{
    // Both tests are needed: the first drops events of an earlier attempt, the second those of a
    // socket that was replaced or retired within the same attempt.
    if (!isCurrent(diagnostics) || m_watchSocket.data() != socket) {
        logTo(diagnostics, QStringLiteral("視聴用WSイベントを無視: 古い接続"));
        return;
    }
    LOG_DEBUG(eventRecord(event, text));
    switch (event) {
    case WatchSocketEvent::connected:
        diagnostics->log(QStringLiteral("視聴用WS: 接続成功"));
        // The request to start watching is the first frame sent, and it can go out only once the
        // handshake is done.
        socket->sendTextMessage(WatchSocketFrames::startWatching());
        return;
    case WatchSocketEvent::disconnected:
        // A close is only recorded; reconnecting is left to the error event and to the server's
        // reconnect order. An empty close reason is passed as absent.
        diagnostics->log(QStringLiteral("視聴用WS: disconnected code=") + QString::number(int(socket->closeCode()))
                         + QStringLiteral(", reason=")
                         + WebSocketMessages::reasonText(socket->closeReason().isEmpty()
                                                             ? std::nullopt
                                                             : std::optional<QString>(socket->closeReason()))
                         + QStringLiteral(" → 現行処理では再接続しない"));
        return;
    case WatchSocketEvent::text:
        // Activity is marked before decoding, so a message of an unknown kind still counts as a
        // sign of life.
        diagnostics->markActivity(ConnectionDiagnostics::Activity::watch);
        LOG_DEBUG(text);
        processWatchSocketTextEvent(text, socket, diagnostics, completion);
        return;
    case WatchSocketEvent::binary:
    case WatchSocketEvent::pong:
        diagnostics->markActivity(ConnectionDiagnostics::Activity::watch);
        return;
    case WatchSocketEvent::error: {
        // The text here is the error name made by errorTypeName(), whether it came from the
        // socket's signal or from the handshake limit.
        const ErrorPtr error = makeError<WebSocketError>(text, quint16(socket->closeCode()), socket->errorString());
        diagnostics->log(QStringLiteral("視聴用WS: error=") + ConnectionDiagnostics::errorSummary(error)
                         + QStringLiteral(" → 再接続要求"));
        reconnect(NicoReconnectReason::normal);
        return;
    }
    }
}

void NicoManager::processWatchSocketTextEvent(const QString &text, QWebSocket *socket, const Diagnostics &diagnostics,
                                              const MessageServerCompletion &completion)
{
    const std::optional<WebSocketMessage> message = WebSocketMessages::decodeWebSocketData(text);
    // A message that cannot be decoded is dropped, and the connection carries on.
    if (!message)
        return;

    if (const auto *seat = std::get_if<WebSocketSeatData>(&*message)) {
        LOG_DEBUG(text);
        // A later seat message takes effect at once: the running timer is stopped and a new one
        // counts from now with the new interval.
        m_watchSocketKeepSeatInterval = clampedKeepSeatInterval(seat->data.keepIntervalSec);
        startWatchSocketKeepSeatTimer(m_watchSocketKeepSeatInterval);
    } else if (const auto *server = std::get_if<WebSocketMessageServerData>(&*message)) {
        // The pending timeout doubles as the mark that setup is unfinished. A further message
        // server notice is noted in the diagnostics but does not run the completion a second time.
        const bool waiting = m_watchSetupTimeout.isPending();
        diagnostics->noteMessageServer(server->data.viewUri, waiting);
        if (!waiting)
            return;
        m_watchSetupTimeout.cancel();
        // If the seat message came first, its timer keeps its rhythm. Otherwise keep-seat starts
        // here with the interval held so far, and a later seat message corrects it.
        if (!m_keepSeatTimer.isPending())
            startWatchSocketKeepSeatTimer(m_watchSocketKeepSeatInterval);
        diagnostics->log(QStringLiteral("視聴用WS: messageServer受信 → NDGR接続へ"));
        LOG_DEBUG(text);
        completion(*server);
    } else if (std::holds_alternative<WebSocketPingData>(*message)) {
        socket->sendTextMessage(WatchSocketFrames::pong());
        LOG_DEBUG(QStringLiteral("pong: ") + WatchSocketFrames::pong());
    } else if (const auto *statistics = std::get_if<WebSocketStatisticsData>(&*message)) {
        if (NicoManagerDelegate *delegate = m_delegate.get())
            delegate->nicoManagerDidReceiveStatistics(this, statistics->data.viewers, statistics->data.comments,
                                                      statistics->data.adPoints, statistics->data.giftPoints);
    } else if (std::holds_alternative<WebSocketDisconnectData>(*message)) {
        // The reason is taken from the raw text, as the decoded message is used only to tell its
        // kind.
        diagnostics->log(QStringLiteral("視聴用WS: disconnect指示 reason=")
                         + WebSocketMessages::reasonText(WebSocketMessages::disconnectReason(text))
                         + QStringLiteral(" → 通常切断"));
        disconnect(NicoDisconnectContext::normal());
    } else if (std::holds_alternative<WebSocketReconnectData>(*message)) {
        const std::optional<int64_t> wait = WebSocketMessages::reconnectWaitTimeSec(text);
        diagnostics->log(QStringLiteral("視聴用WS: reconnect指示 waitTimeSec=")
                         + (wait ? QString::number(*wait) : QStringLiteral("なし"))
                         + QStringLiteral(" → 上限付き再接続へ"));
        reconnect(NicoReconnectReason::normal);
    }
}

void NicoManager::startWatchSocketKeepSeatTimer(int interval)
{
    // Stopping first keeps a single chain of timers; two chains would double the frames.
    stopWatchSocketKeepSeatTimer();
    // Clamped here as well, so the limit holds for any caller; a value already in range is
    // unchanged.
    m_watchSocketKeepSeatInterval = clampedKeepSeatInterval(interval);
    scheduleNextKeepSeat();
    LOG_DEBUG("Started watch socket keep-seat timer.");
}

void NicoManager::stopWatchSocketKeepSeatTimer()
{
    m_keepSeatTimer.cancel();
    LOG_DEBUG("Stopped watch socket keep-seat timer.");
}

void NicoManager::scheduleNextKeepSeat()
{
    QPointer<NicoManager> weakSelf(this);
    // Each work item fires once and arms its successor. With an interval of 30 the frames go out
    // about 30, 60 and 90 seconds after the start, none at the start itself.
    m_keepSeatTimer = m_scheduler->schedule(m_watchSocketKeepSeatInterval, [weakSelf] {
        if (!weakSelf)
            return;
        // The next item is armed before sending, so m_keepSeatTimer is pending again by then and a
        // stop cancels the right one.
        weakSelf->scheduleNextKeepSeat();
        weakSelf->watchSocketKeepSeatTimerFired();
    });
}

void NicoManager::watchSocketKeepSeatTimerFired()
{
    LOG_DEBUG("Sending keep-seat to watch socket.");
    // Without a socket this beat is skipped, but the chain goes on.
    if (m_watchSocket)
        m_watchSocket->sendTextMessage(WatchSocketFrames::keepSeat());
}

void NicoManager::watchSetupTimedOut(const Diagnostics &diagnostics)
{
    if (!isCurrent(diagnostics))
        return;
    // The work item has fired; it is "pending" in the sense that no
    // messageServer cancelled it, which is the only way it can get here.
    diagnostics->log(QStringLiteral("視聴用WS: messageServer待ち15秒でタイムアウト"));
    // Reported as an ordinary transport timeout, so setup failures share one handler.
    handlePreparationFailure(NicoError::transport(UrlError::make(UrlError::timedOut)), diagnostics);
}

bool NicoManager::comment(const QString &text, bool anonymously)
{
    // The program's base time is needed to place the comment, so nothing can be posted before the
    // program is prepared.
    if (!m_live)
        return false;
    const int64_t vpos = WatchSocketFrames::vpos(m_live->baseTime, QDateTime::currentDateTimeUtc());
    const QString frame = WatchSocketFrames::postComment(text, vpos, anonymously);
    LOG_DEBUG(frame);
    // A socket that is still connecting or already closing counts as not open. The frame has been
    // built and logged by then, so a debug record alone does not show that it was sent.
    if (!m_watchSocket || m_watchSocket->state() != QAbstractSocket::ConnectedState)
        return false;
    m_watchSocket->sendTextMessage(frame);
    // True means the frame was handed to the socket, not that the server accepted the comment.
    return true;
}
