/*
 * Fetches one View after another: begin fixes the history cutoff, nextView starts the fetch at
 * m_at, and onViewFetched stores the position it returns and calls nextView again. A missing
 * position, an error or a cancellation leads to leave, which does its work once and releases the
 * loop's hold on itself. The client is held weakly and checked again after calls that may run
 * foreign code, as the loop can outlive it.
 */
#include "NdgrViewLoop.h"

#include "ChatHistory.h"
#include "ConnectionDiagnostics.h"
#include "Infrastructures/Async/CancellationToken.h"
#include "NdgrClient.h"
#include "NdgrFinishReason.h"
#include "NdgrStreamError.h"
#include "NdgrViewFetch.h"

std::shared_ptr<NdgrViewLoop> NdgrViewLoop::start(NdgrClient *client, QUrl viewUri, qint64 at,
                                                  std::shared_ptr<ConnectionDiagnostics> diagnostics,
                                                  std::shared_ptr<NdgrTransport> transport)
{
    auto loop = std::make_shared<NdgrViewLoop>(client, std::move(viewUri), at, std::move(diagnostics),
                                               std::move(transport));
    loop->m_self = loop;
    std::weak_ptr<NdgrViewLoop> weak = loop;
    loop->m_start = client->scheduler()->schedule(0, [weak] {
        if (auto self = weak.lock())
            self->begin();
    });
    return loop;
}

NdgrViewLoop::NdgrViewLoop(NdgrClient *client, QUrl viewUri, qint64 at,
                           std::shared_ptr<ConnectionDiagnostics> diagnostics, std::shared_ptr<NdgrTransport> transport)
    : m_client(client), m_viewUri(std::move(viewUri)), m_diagnostics(std::move(diagnostics)),
      m_transport(std::move(transport)), m_at(at)
{
}

NdgrViewLoop::~NdgrViewLoop() = default;

void NdgrViewLoop::cancel()
{
    if (m_cancelled)
        return;
    m_cancelled = true;
    // Withdraws a begin that has not run yet. There is no history then, so leave merely lets go of
    // the loop.
    m_start.cancel();
    if (auto fetch = m_fetch)
        fetch->cancel(); // reports back through onViewFetched
    else if (!m_finished)
        leave(CancellationError::make());
}

void NdgrViewLoop::begin()
{
    if (!m_client) {
        m_self.reset();
        return;
    }
    m_history = std::make_shared<ChatHistory>();
    // Fixed once for the whole walk. Started at 1000, the cutoff is 936: a View at 935 is history,
    // one at 936 is not.
    m_cutoff = m_client->currentUnixTime() - historyMargin;
    if (m_cancelled) {
        leave(CancellationError::make());
        return;
    }
    m_segments = 0;
    nextView();
}

void NdgrViewLoop::nextView()
{
    auto self = shared_from_this();
    if (!m_client) {
        leave(CancellationError::make());
        return;
    }
    m_history->isFetching = m_at < m_cutoff;
    // Runs before each View at or past the cutoff, not just the first.
    if (!m_history->isFetching)
        m_client->completeHistory(*m_history, m_diagnostics);
    // Checked again because completing the history may have led to a cancellation or the client's
    // deletion.
    if (m_cancelled || !m_client) {
        leave(CancellationError::make());
        return;
    }
    const QUrl url = NdgrClient::appending(m_viewUri, QStringLiteral("at"), QString::number(m_at));
    std::weak_ptr<NdgrViewLoop> weak = self;
    m_fetch = NdgrViewFetch::start(m_client, url, m_history, m_diagnostics, m_transport,
                                   [weak](const ErrorPtr &error, std::optional<qint64> next, qint64 count) {
                                       if (auto loop = weak.lock())
                                           loop->onViewFetched(error, next, count);
                                   });
}

void NdgrViewLoop::onViewFetched(const ErrorPtr &error, std::optional<qint64> next, qint64 count)
{
    auto self = shared_from_this();
    // Cleared first, so that a cancel during the calls below goes straight to leave instead of to
    // a fetch that has ended.
    m_fetch.reset();
    if (error || !m_client) {
        leave(error ? error : CancellationError::make());
        return;
    }
    m_segments += count;
    if (m_history->isFetching && m_client->isCurrent(m_diagnostics)) {
        if (auto *delegate = m_client->delegate())
            delegate->ndgrClientDidUpdateHistoryProgress(m_diagnostics, m_history->totalCount, m_segments);
    }
    if (m_client)
        m_client->flushHistory(*m_history, m_diagnostics);
    if (m_cancelled || !m_client) {
        leave(CancellationError::make());
        return;
    }
    if (!next) {
        m_diagnostics->log(QStringLiteral("NDGR Viewループ終了: 次の取得位置なし (segments=")
                           + QString::number(m_segments) + QStringLiteral(")"));
        leave(ErrorPtr());
        return;
    }
    // Stored only once the View has succeeded and been flushed. If the View at 100 gives 130 and
    // the one at 130 then fails, m_resumeAt is still 130.
    m_client->m_resumeAt = *next;
    m_at = *next;
    // This does not nest ever deeper, as each fetch reports on a later turn of the event loop.
    nextView();
}

void NdgrViewLoop::leave(const ErrorPtr &error)
{
    if (m_finished)
        return;
    // Set before any outside call, so that a cancel arriving from disconnect or the delegate does
    // not leave a second time.
    m_finished = true;
    // The local pointer keeps the loop alive to the end of this method.
    auto self = std::move(m_self);
    if (!m_client || !m_history)
        return;
    // Collected history is flushed even after a cancellation; only the end notice below is held
    // back.
    m_client->flushHistory(*m_history, m_diagnostics);

    const NdgrFinishReason reason = !error ? NdgrFinishReason::noNextPosition()
                                    : NdgrStreamError::is(error, NdgrStreamError::Case::programEnded)
                                        ? NdgrFinishReason::programEnded()
                                        : NdgrFinishReason::failure(error);
    if (!m_client || !m_client->isCurrent(m_diagnostics) || m_cancelled)
        return;
    m_diagnostics->log(QStringLiteral("NDGR終了通知: ") + reason.description() + QStringLiteral(", 重複除外=")
                       + QString::number(m_client->duplicateCount()));
    QPointer<NdgrClient> client = m_client;
    // Disconnecting comes before the notice, so an attempt the delegate starts in response is not
    // torn down by it.
    client->disconnect();
    if (!client)
        return;
    if (auto *delegate = client->delegate())
        delegate->ndgrClientDidFinish(m_diagnostics, reason);
}
