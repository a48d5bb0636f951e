/*
 * Reads one segment of the comment stream and hands each decoded message to the client, whose
 * answer decides whether reading goes on. The segment can end by a message, by the stream's end or
 * failure, or by cancel; these paths meet in finish, which acts once. It lowers the view's count
 * of pending segments and queues the completion. The view is shared state: a failure here also
 * fails it, unless the programme has already ended.
 */
#include "NdgrSegmentFetch.h"

#include "ChatHistory.h"
#include "ConnectionDiagnostics.h"
#include "Infrastructures/Async/CancellationToken.h"
#include "NdgrClient.h"
#include "NdgrStreamReader.h"
#include "ViewIteration.h"

#include <QCoreApplication>

std::shared_ptr<NdgrSegmentFetch> NdgrSegmentFetch::start(NdgrClient *client, QUrl url,
                                                          std::shared_ptr<ChatHistory> history,
                                                          std::shared_ptr<ConnectionDiagnostics> diagnostics,
                                                          std::shared_ptr<NdgrTransport> transport,
                                                          std::shared_ptr<ViewIteration> view, Completion completion)
{
    auto segment = std::make_shared<NdgrSegmentFetch>(client, std::move(url), std::move(history), std::move(diagnostics),
                                                      std::move(transport), std::move(view), std::move(completion));
    // Opening is separate from construction because open calls shared_from_this, which works only
    // once a shared pointer owns the object.
    segment->open();
    return segment;
}

NdgrSegmentFetch::NdgrSegmentFetch(NdgrClient *client, QUrl url, std::shared_ptr<ChatHistory> history,
                                   std::shared_ptr<ConnectionDiagnostics> diagnostics,
                                   std::shared_ptr<NdgrTransport> transport, std::shared_ptr<ViewIteration> view,
                                   Completion completion)
    : m_client(client), m_url(std::move(url)), m_history(std::move(history)), m_diagnostics(std::move(diagnostics)),
      m_transport(std::move(transport)), m_view(std::move(view)), m_completion(std::move(completion))
{
}

void NdgrSegmentFetch::open()
{
    const QString label = QStringLiteral("NDGR Segment受信 HTTP#") + QString::number(m_diagnostics->nextRequestNumber());
    auto retrieval = m_client->makeRetrieval(m_url, ConnectionDiagnostics::Activity::segment, m_diagnostics,
                                             m_transport, label, m_client->settings().timeoutPolicy.segment);
    // The reader's callbacks hold the segment weakly, so they do not keep it alive: the caller
    // needs to keep the returned pointer while messages are wanted.
    std::weak_ptr<NdgrSegmentFetch> weak = shared_from_this();
    m_messages = NdgrStreamReader::retrieve<Dwango_Nicolive_Chat_Service_Edge_ChunkedMessage>(
        std::move(retrieval),
        [weak](const Dwango_Nicolive_Chat_Service_Edge_ChunkedMessage &message, NdgrArrival &arrival) {
            if (auto self = weak.lock())
                self->onMessage(message, arrival);
        },
        [weak](const ErrorPtr &error) {
            if (auto self = weak.lock())
                self->onEnded(error);
        });
}

void NdgrSegmentFetch::cancel()
{
    if (m_finished)
        return;
    // Set before the reader is cancelled, so an error reported by that cancellation counts as a
    // cancel and does not fail the view.
    m_cancelled = true;
    m_messages->cancel();
    finish(CancellationError::make());
}

void NdgrSegmentFetch::onMessage(const Dwango_Nicolive_Chat_Service_Edge_ChunkedMessage &message,
                                 NdgrArrival &arrival)
{
    if (m_finished || !m_client)
        return;
    // Keeps the segment alive if handling the message drops its last other owner.
    auto self = shared_from_this();
    switch (m_client->handleSegmentMessage(message, arrival, m_diagnostics, m_view, *m_history, m_transport,
                                           m_cancelled)) {
    case NdgrClient::SegmentStep::readOn:
        return;
    case NdgrClient::SegmentStep::endSegment:
        // The rest of the segment is not read: its request is cancelled.
        m_messages->cancel();
        finish(ErrorPtr());
        return;
    case NdgrClient::SegmentStep::cancelled:
        m_messages->cancel();
        finish(CancellationError::make());
        return;
    }
}

void NdgrSegmentFetch::onEnded(const ErrorPtr &error)
{
    if (m_finished)
        return;
    if (!error) {
        finish(ErrorPtr());
        return;
    }
    if (m_cancelled) {
        finish(CancellationError::make());
        return;
    }
    // Once the programme has ended, a failed segment is only counted and logged, and the
    // completion gets no error. The logged pending count still includes this segment, because
    // finish lowers it afterwards.
    if (m_view->programEnded) {
        m_view->failedSegments += 1;
        m_diagnostics->log(QStringLiteral("NDGR終了待ち: Segment取得失敗、放送終了を優先: ")
                           + ConnectionDiagnostics::errorSummary(error) + QStringLiteral(", 未完了Segment(当該含む)=")
                           + QString::number(m_view->pendingSegments) + QStringLiteral(", 取得失敗累計=")
                           + QString::number(m_view->failedSegments));
        finish(ErrorPtr());
        return;
    }
    m_diagnostics->log(QStringLiteral("NDGR Segment失敗 → View待機を解除: ") + ConnectionDiagnostics::errorSummary(error));
    // The view is failed directly, ahead of the queued completion, so its wait does not depend on
    // that later call.
    m_view->fail(error);
    finish(error);
}

// The pending count drops at once, while the completion runs later from the event loop, outside
// the reader's callback or the caller of cancel. The queued call owns the segment, so the raw
// pointer it passes stays valid even if other owners let go meanwhile.
void NdgrSegmentFetch::finish(const ErrorPtr &error)
{
    if (m_finished)
        return;
    m_finished = true;
    m_view->pendingSegments -= 1;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self = shared_from_this(), error] { self->m_completion(self.get(), error); }, Qt::QueuedConnection);
}
