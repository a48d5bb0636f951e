// The session's side of the comment stream: start it on the message server's
// view address, hold history until it is complete, forward live comments and
// decide what the end of a stream means.

#include "NicoManager.h"

#include "ConnectionDiagnostics.h"
#include "Infrastructures/Logger.h"
#include "NicoError.h"

// Begins the comment stream once the watch socket has named the message server. An unusable
// address ends in handlePreparationFailure(), the same route a setup timeout takes, so the client
// never sees it.
void NicoManager::connectToNdgrServer(const WebSocketMessageServerData &notice, const QDateTime &beginTime,
                                      const Diagnostics &diagnostics)
{
    debugRow(QStringLiteral("Connecting to ngdr server..."));
    const QUrl viewUri(notice.data.viewUri, QUrl::StrictMode);
    // StrictMode rejects malformed text instead of repairing it. The isRelative() test is still
    // needed, because an address without a scheme, such as "host/path", parses as valid.
    if (notice.data.viewUri.isEmpty() || !viewUri.isValid() || viewUri.isRelative()) {
        diagnostics->log(QStringLiteral("NDGR開始失敗: viewUriをURLとして解釈できない"));
        LOG_ERROR("viewuri parse error.");
        handlePreparationFailure(NicoError::make(NicoError::Case::noMessageServerInfo), diagnostics);
        return;
    }
    // The old value is saved before the flag is set, because it goes to the client as the last
    // argument. Read afterwards, it would be true even on a first start.
    const bool was = m_hasStartedNdgr;
    m_hasStartedNdgr = true;
    // A reconnect can come before any stream was started, for example when the watch socket failed
    // first; then was is still false.
    if (m_currentConnectContext.isReconnect() && !was)
        diagnostics->log(QStringLiteral(
            "NDGR初回開始: 今回の手動接続では未開始のため、旧接続の再開位置・重複除外を初期化"));
    m_ndgrClient->connect(viewUri, beginTime, diagnostics, was);
}

void NicoManager::ndgrClientDidWaitForRateLimit(const Diagnostics &diagnostics)
{
    // A late callback from a replaced attempt must not reach the delegate as news of the present
    // one. The other client callbacks begin with the same test.
    if (!isCurrent(diagnostics))
        return;
    if (NicoManagerDelegate *delegate = m_delegate.get())
        delegate->nicoManagerDidWaitForRateLimit(this);
}

void NicoManager::ndgrClientDidReceiveHistory(const QList<Chat> &chats, const Diagnostics &diagnostics)
{
    if (!isCurrent(diagnostics))
        return;
    // Batches pile up here in arrival order. The delegate hears of them only when
    // finishInitialHistory() empties the list.
    m_pendingHistory.append(chats);
    diagnostics->log(QStringLiteral("履歴コメントを保留: 今回=") + QString::number(chats.size()) + QStringLiteral("件, 合計=")
                     + QString::number(m_pendingHistory.size()) + QStringLiteral("件、取得完了後に一括表示"));
}

void NicoManager::ndgrClientDidUpdateHistoryProgress(const Diagnostics &diagnostics, qint64 historyCount,
                                                     qint64 segmentCount)
{
    // Thins out the progress reports: segment counts 20, 40 and 60 pass, 21 to 39 do not. A count
    // of 0 passes too, since 0 % 20 is 0.
    if (!isCurrent(diagnostics) || segmentCount % 20 != 0)
        return;
    if (NicoManagerDelegate *delegate = m_delegate.get())
        delegate->nicoManagerDidReceiveHistoryProgress(this, historyCount, segmentCount);
}

void NicoManager::ndgrClientDidCompleteHistory(const Diagnostics &diagnostics)
{
    // The argument only selects the wording of the log; held comments are handed over either way.
    if (isCurrent(diagnostics))
        finishInitialHistory(true);
}

void NicoManager::ndgrClientDidReceiveFirstData(const Diagnostics &diagnostics)
{
    if (!isCurrent(diagnostics))
        return;
    diagnostics->log(QStringLiteral("NDGR実データ受信確認 → UI接続済み"));
    // Set only while a recovery is under way. It is reset after logging, so the next first data is
    // not reported as another recovery; the attempt count is left alone.
    if (m_recoveryStartedAt) {
        diagnostics->log(QStringLiteral("復旧成功: NDGRデータ受信再開, 所要=")
                         + QString::number(m_scheduler->now() - *m_recoveryStartedAt, 'f', 1)
                         + QStringLiteral("秒, セッション累計試行=") + QString::number(m_recoveryAttempt));
        m_recoveryStartedAt.reset();
    }
    // The flag and the timers are in place before the delegate is told, so whatever it calls back
    // into finds a connected session.
    m_isConnected = true;
    startBasicTimers();
    if (NicoManagerDelegate *delegate = m_delegate.get())
        delegate->nicoManagerDidConnectToLive(this, m_currentConnectContext);
}

void NicoManager::ndgrClientDidReceiveChat(const Chat &chat, const Diagnostics &diagnostics)
{
    if (!isCurrent(diagnostics))
        return;
    if (NicoManagerDelegate *delegate = m_delegate.get())
        delegate->nicoManagerDidReceiveChat(this, chat);
}

void NicoManager::ndgrClientDidFinish(const Diagnostics &diagnostics, const NdgrFinishReason &reason)
{
    // Acting on the end of a replaced stream would disconnect or restart the session that took its
    // place.
    if (!isCurrent(diagnostics)) {
        logTo(diagnostics, QStringLiteral("NDGR終了通知を無視: 古い接続"));
        return;
    }
    switch (reason.which()) {
    case NdgrFinishReason::Case::programEnded:
        diagnostics->log(QStringLiteral("放送終了確認 → 復旧せず終了"));
        disconnect(NicoDisconnectContext::normal());
        return;
    case NdgrFinishReason::Case::noNextPosition:
        // Running out of positions is the natural end of a time shift. For a live program, or with
        // no program at hand, it proves nothing, so recovery checks again.
        if (m_live && m_live->isTimeShift) {
            diagnostics->log(QStringLiteral("タイムシフトの末尾 → 復旧せず終了"));
            disconnect(NicoDisconnectContext::normal());
        } else {
            startRecovery(NicoReconnectReason::ndgr, QStringLiteral("NDGRの次の取得位置なし、放送終了を再確認"));
        }
        return;
    case NdgrFinishReason::Case::failure:
        // Only errors classed as retryable lead to recovery; the others stop the session with a
        // failure context.
        if (ConnectionDiagnostics::isRetryable(reason.error())) {
            startRecovery(NicoReconnectReason::ndgr, ConnectionDiagnostics::errorSummary(reason.error()));
        } else {
            diagnostics->log(QStringLiteral("NDGR受信失敗: 再試行対象外 → 接続エラーで停止"));
            disconnect(NicoDisconnectContext::failure());
        }
        return;
    }
}

void NicoManager::finishInitialHistory(bool completed)
{
    // Read before the flag is cleared below, because the delegate is told whether this batch is
    // the initial history. A later batch is delivered with false.
    const bool wasAwaiting = m_awaitingInitialHistory;
    const Diagnostics diagnostics = targetDiagnostics();
    if (m_initialHistoryStartedAt) {
        logTo(diagnostics, QStringLiteral("初回履歴取得: ")
                               + (completed ? QStringLiteral("完了") : QStringLiteral("完了通知前に終了"))
                               + QStringLiteral(", 総時間=")
                               + QString::number(m_scheduler->now() - *m_initialHistoryStartedAt, 'f', 3)
                               + QStringLiteral("秒（接続準備・復旧待機を含む）"));
        // Clearing the start time keeps a second call from logging the duration again.
        m_initialHistoryStartedAt.reset();
    }
    m_awaitingInitialHistory = false;
    // With nothing held the delegate is not called, even when the history completed.
    if (m_pendingHistory.isEmpty())
        return;
    // The member is emptied before the delegate runs, so a nested call finds nothing to deliver
    // twice and new batches start a fresh list.
    const QList<Chat> chats = std::exchange(m_pendingHistory, {});
    logTo(diagnostics, QStringLiteral("履歴コメントを一括通知: ") + QString::number(chats.size())
                           + QStringLiteral("件, 初回=") + (wasAwaiting ? QStringLiteral("true") : QStringLiteral("false")));
    if (NicoManagerDelegate *delegate = m_delegate.get())
        delegate->nicoManagerDidReceiveHistory(this, chats, wasAwaiting);
}
