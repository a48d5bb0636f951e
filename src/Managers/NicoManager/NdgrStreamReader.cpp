/*
 * Reads one HTTP resource as length-delimited records and hands them to a consumer stream,
 * starting over on a renewed session when the retrier asks for it. retrieve() ties the consumer to
 * a ReaderTask, which leases a session and runs one StreamRequest on it at a time. Body pieces go
 * through the framing, and each decoded record passes through the task to the consumer. The end
 * takes the same path, except that a ConnectionRenewal stays inside the task, which waits and
 * requests the resource again. A stop can come from the transport, the consumer or a record
 * handler, so work that has ended ignores further calls.
 */
#include "NdgrStreamReader.h"

#include "Extensions/NumberText.h"
#include "Infrastructures/Async/CancellationToken.h"
#include "Infrastructures/Async/Scheduler.h"
#include "Infrastructures/Http/HttpSession.h"
#include "Infrastructures/Logger.h"
#include "NdgrFraming.h"
#include "NdgrRequestRetrier.h"
#include "NdgrRequestThrottle.h"
#include "NdgrStreamError.h"
#include "NdgrStreamTimeout.h"
#include "NdgrTransport.h"
#include "ViewIteration.h"

#include <QUuid>

namespace NdgrStreamReader {

// The bound is 100 * 1024 bytes of body plus 10 of prefix, 102410 in all: onPiece() keeps a tail
// of exactly that size and acts from 102411 on.
qsizetype maximumUnreadLength()
{
    // A tail is at most one incomplete frame: never less than the largest
    // frame with its prefix, or such a frame spanning two pieces would be lost.
    return NdgrFraming::maximumUnreadLength;
}

namespace {

// One streamed GET of the resource on one leased session. Feeds the body
// through the framing and reports the outcome to the retrier, the throttle
// and the diagnostics.
template <typename Record>
class StreamRequest : public std::enable_shared_from_this<StreamRequest<Record>>
{
public:
    // Both functions are called without a null check, so the creator must set both.
    struct Listener {
        // Called for each record in frame order; the request may have been
        // cancelled by the time it returns.
        std::function<void(const Record &, NdgrArrival &)> record;
        // The request's stream ended (null: normally).
        std::function<void(const ErrorPtr &)> end;
    };

    StreamRequest(const Retrieval &retrieval, std::shared_ptr<HttpSession> session, int generation,
                  bool firstOnRenewed, std::shared_ptr<qint64> bytesReceived, Listener listener)
        : m_retrieval(retrieval), m_session(std::move(session)), m_generation(generation),
          m_firstOnRenewed(firstOnRenewed), m_bytesReceived(std::move(bytesReceived)),
          m_listener(std::move(listener))
    {
    }

    void start()
    {
        // The retrier is shared by every request of the retrieval, so both values must be set anew
        // before this request can produce a measurement line.
        m_retrieval.retrier->setTransportGeneration(m_generation);
        m_retrieval.retrier->setReportsSuccessfulMetrics(m_firstOnRenewed);

        HttpRequest request = HttpRequest::get(m_retrieval.uri);
        request.timeoutInterval = m_retrieval.timeoutInterval;
        // A stream lasts as long as the program; what is kept of it is one
        // carried frame at most (maximumUnreadLength), however long it runs.
        request.maximumBodySize = HttpRequest::noBodySizeLimit;
        m_task = m_session->streamRequest(std::move(request), m_retrieval.retrier);

        // The task's handlers hold the request weakly because the request owns the task: strong
        // captures would form a cycle and keep both alive.
        std::weak_ptr<StreamRequest> weak = this->shared_from_this();
        m_retrieval.timeout->attach(m_task, [weak](const HttpResponse &response) {
            if (auto self = weak.lock())
                self->onResponse(response);
            // Even an error response is allowed to go on; onResponse() records the verdict and
            // onPiece() then discards the body.
            return HttpTask::ResponseDisposition::allow;
        });
        m_task->onStream([weak](const QByteArray &piece) {
            if (auto self = weak.lock())
                self->onPiece(piece);
        });
        m_task->onComplete([weak](const HttpCompletion &completion) {
            if (auto self = weak.lock())
                self->onComplete(completion);
        });
        // Comes last, so that the response, piece and completion handlers are in place before the
        // transfer can report anything.
        m_task->resume();
    }

    // The reader no longer listens: the HTTP request is cancelled and nothing
    // more is reported.
    void cancel()
    {
        if (m_ended)
            return;
        // Set before the task is cancelled: if the cancellation reports a completion,
        // dropIfStale() ignores it and the listener hears nothing.
        m_ended = true;
        if (m_task)
            m_task->cancel();
    }

private:
    void onResponse(const HttpResponse &response)
    {
        // Decides for all pieces that follow: until a successful response has been seen, the body
        // reaches neither the framing nor the byte count.
        m_accepted = response.isSuccessful();
        if (!m_accepted)
            m_retrieval.diagnostics->log(m_retrieval.label + QStringLiteral(": HTTP ")
                                         + QString::number(response.statusCode)
                                         + QStringLiteral("の応答本文をNDGR受信・解析の対象外にする"));
    }

    // A replaced or stopped attempt: its request ends without effect.
    bool dropIfStale()
    {
        if (m_ended)
            return true;
        // An empty isActive counts as inactive, so a retrieval without one ends at its first piece
        // or completion.
        if (m_retrieval.isActive && m_retrieval.isActive())
            return false;
        m_retrieval.timeout->disarm();
        // Goes straight to end(), past complete(), so a stale attempt is not counted by the
        // retrier or the throttle and writes no completion line.
        end(CancellationError::make());
        return true;
    }

    // The same task can carry more than one transfer, and a changed retry count is the sign of a
    // new one. Both handlers call this before they touch m_unread: a 40-byte tail of the old
    // transfer put before the new body would make the framing read lengths from the wrong bytes.
    void noteRetryCount()
    {
        const int retryCount = m_task->retryCount();
        if (retryCount != m_lastSeenRetryCount) {
            // A repeated transfer starts the body again.
            m_unread.reset();
            m_lastSeenRetryCount = retryCount;
        }
    }

    void onPiece(const QByteArray &piece)
    {
        if (dropIfStale())
            return;
        noteRetryCount();
        if (!m_accepted)
            return;
        // Told about pieces of accepted responses alone, after the stale and status checks.
        m_retrieval.timeout->noteData(piece);
        if (m_retrieval.diagnostics->markActivity(m_retrieval.activity))
            m_retrieval.diagnostics->log(m_retrieval.label + QStringLiteral(": この接続で初めてデータを受信"));
        *m_bytesReceived += piece.size();
        LOG_DEBUG(QStringLiteral("data from stream: ") + NumberText::byteCountText(piece.size()));

        // Joins the carried tail with this piece. For example, a 300-byte body has a two-byte
        // prefix, 302 bytes together; if the last piece ended after 100 of them, m_unread holds
        // those 100 and the frame is whole once 202 more arrive.
        const NdgrFraming::FramedPiece framed = NdgrFraming::frameLengthDelimitedData(m_unread, piece);
        m_unread = framed.truncated();
        LOG_DEBUG(QStringLiteral("unread: (") + QString::number(m_unread ? m_unread->size() : 0)
                  + QStringLiteral(")."));
        if (m_unread && m_unread->size() > maximumUnreadLength()) {
            LOG_ERROR(QStringLiteral("unread data too large (") + QString::number(m_unread->size())
                      + QStringLiteral("), drop."));
            m_unread.reset();
        }
        LOG_DEBUG(QStringLiteral("unread: ") + NdgrFraming::describeTail(m_unread));

        // A record handler may cancel the reader, which drops its pointer to this request; this
        // reference keeps the members valid until the method returns.
        auto self = this->shared_from_this();
        // One object is passed by reference to every record of the piece, so a mark set while
        // handling the first record is seen by the later ones.
        NdgrArrival arrival{m_retrieval.wallClock ? m_retrieval.wallClock() : QDateTime::currentDateTimeUtc()};
        // Each record is handed on as it is decoded, so a long piece is never
        // held as records all at once.
        framed.decodeEach<Record>([this, &arrival](const Record &record) {
            // Checked before each record because the handler of the previous one may have ended
            // the request; the remaining frames are then skipped.
            if (m_ended)
                return false;
            m_listener.record(record, arrival);
            return true;
        });
        // A handler ended the request during the loop, so a framing error must no longer be
        // reported to the retrier or the diagnostics.
        if (m_ended)
            return;
        if (framed.error()) {
            // The rest of this body can no longer be framed: give it up so the
            // resource is read again from its start, never from mid-frame.
            LOG_ERROR(QStringLiteral("unframeable body, request given up: ") + m_retrieval.label);
            m_task->cancel();
            // Reported here with truncatedFrame as the cause, not left to the cancelled task. Once
            // this has set m_ended, a later completion of the task is ignored.
            complete(m_task->response(), NdgrStreamError::truncatedFrame());
        }
    }

    void onComplete(const HttpCompletion &completion)
    {
        if (dropIfStale())
            return;
        noteRetryCount();
        ErrorPtr error = completion.error;
        // A transfer that ended without an error still fails if a frame is incomplete: with 60 of
        // 100 bytes received, the missing 40 can no longer come. An error of the transfer itself
        // takes precedence.
        if (!error && m_unread && !m_unread->isEmpty())
            error = NdgrStreamError::truncatedFrame();
        complete(completion.response, error);
    }

    // Settles the outcome of a request that was not stale. The renewal question comes first,
    // because a request that will be started again is not an end of the resource: it skips the
    // retrier's completion note, the throttle's result and the completion line.
    void complete(const std::optional<HttpResponse> &response, const ErrorPtr &error)
    {
        m_retrieval.timeout->disarm();
        if (const auto delay = m_retrieval.retrier->renewalDelay(m_task, error)) {
            end(NdgrRequestRetrier::ConnectionRenewal::make(*delay));
            return;
        }
        // The byte count is the reader's total over all its sessions, not that of this request
        // alone.
        m_retrieval.retrier->noteCompletion(m_task, error, *m_bytesReceived);
        m_retrieval.transport->throttle()->noteResult(!error);
        const std::optional<int> status = response ? std::optional<int>(response->statusCode) : std::nullopt;
        m_retrieval.diagnostics->logStreamCompletion(status, error,
                                                     m_retrieval.label, *m_bytesReceived,
                                                     m_unread ? m_unread->size() : 0);
        end(error);
    }

    // The one place that calls the listener's end, at most once per request. The listener makes
    // the task drop this request, hence the local reference.
    void end(const ErrorPtr &error)
    {
        if (m_ended)
            return;
        // Set before the task is cancelled and the listener called, so that a call coming back
        // from either finds the request already ended.
        m_ended = true;
        auto self = this->shared_from_this();
        if (m_task && !m_task->isFinished())
            m_task->cancel();
        m_listener.end(error);
    }

    const Retrieval m_retrieval;
    const std::shared_ptr<HttpSession> m_session;
    const int m_generation;
    const bool m_firstOnRenewed;
    // Shared with the ReaderTask, which passes the same counter to each successive request.
    const std::shared_ptr<qint64> m_bytesReceived;
    const Listener m_listener;
    std::shared_ptr<HttpTask> m_task;
    // The incomplete last frame, prefix included, carried from one piece to the next within a
    // single transfer.
    std::optional<QByteArray> m_unread;
    bool m_accepted = false;
    int m_lastSeenRetryCount = 0;
    bool m_ended = false;
};

// The reader task of one resource: leases a session, runs one request, and
// starts over on a renewed session when the retrier asks for it.
template <typename Record>
class ReaderTask : public std::enable_shared_from_this<ReaderTask<Record>>
{
public:
    ReaderTask(Retrieval retrieval, std::shared_ptr<NdgrRecordStream<Record>> consumer)
        : m_retrieval(std::move(retrieval)), m_consumer(std::move(consumer)), m_id(QUuid::createUuid())
    {
    }

    void start()
    {
        // Taken before anything can call back, and given up in finish(). Since the task also owns
        // the consumer, dropping the pointer returned by retrieve() does not stop the reading;
        // cancel() or finish() on the stream does.
        m_self = this->shared_from_this();
        std::weak_ptr<ReaderTask> weak = m_self;
        m_retrieval.transport->addReader(m_id, [weak] {
            if (auto self = weak.lock())
                self->cancel();
        });
        m_consumer->onTermination([weak] {
            if (auto self = weak.lock())
                self->cancel();
        });
        // The first request goes through the scheduler even with no delay, so cancel() can still
        // withdraw it through m_pendingStart.
        m_pendingStart = m_retrieval.scheduler->schedule(0, [weak] {
            if (auto self = weak.lock())
                self->takeLeaseAndRequest();
        });
    }

    // Reached from the transport, from the consumer's termination handler and from onRecord(). The
    // consumer's finish() calls back into it while the task finishes, and the state check stops
    // that second round.
    void cancel()
    {
        if (m_state == State::finished)
            return;
        m_cancelled = true;
        m_pendingStart.cancel();
        m_renewalSleep.cancel();
        // A lease and a request are held in this state alone; when idle or sleeping, withdrawing
        // the two timers is enough.
        if (m_state == State::requesting) {
            m_request->cancel();
            leaveLease();
        }
        finish(CancellationError::make());
    }

private:
    enum class State { idle, requesting, sleeping, finished };

    void report(const QString &text) const
    {
        m_retrieval.diagnostics->log(m_retrieval.label + QStringLiteral(": ") + text);
    }

    void takeLeaseAndRequest()
    {
        // Checked at every start, also after a renewal sleep, because the transport may have
        // stopped accepting requests in the meantime.
        if (m_cancelled || !m_retrieval.transport->acceptsRequests()) {
            finish(CancellationError::make());
            return;
        }
        auto reportLine = [this](const QString &text) { report(text); };
        m_lease = m_retrieval.transport->acquireLease(reportLine);
        // Must be read before the flag is set on the next line. Generation 1 gives false; on
        // generation 2 the first request gives true and the second false.
        const bool firstOnRenewed = m_lease->generation() >= 2 && !m_lease->hasStartedRequest;
        m_lease->hasStartedRequest = true;
        // Paired with the decrement in leaveLease(), which must run once for each lease taken
        // here.
        m_lease->activeReaders += 1;

        std::weak_ptr<ReaderTask> weak = this->shared_from_this();
        typename StreamRequest<Record>::Listener listener;
        listener.record = [weak](const Record &record, NdgrArrival &arrival) {
            if (auto self = weak.lock())
                self->onRecord(record, arrival);
        };
        listener.end = [weak](const ErrorPtr &error) {
            if (auto self = weak.lock())
                self->onRequestEnded(error);
        };
        // Set before start(), because onRequestEnded() ignores an end that arrives in any other
        // state.
        m_state = State::requesting;
        m_request = std::make_shared<StreamRequest<Record>>(m_retrieval, m_lease->session(), m_lease->generation(),
                                                            firstOnRenewed, m_bytesReceived, std::move(listener));
        m_request->start();
    }

    void onRecord(const Record &record, NdgrArrival &arrival)
    {
        if (m_cancelled) {
            cancel();
            return;
        }
        m_consumer->yield(record, arrival);
    }

    void leaveLease()
    {
        // The count goes down before releaseRetired(), so the transport sees the lease without
        // this reader.
        m_lease->activeReaders -= 1;
        m_retrieval.transport->releaseRetired(m_lease);
        m_lease.reset();
        m_request.reset();
        m_state = State::idle;
    }

    void onRequestEnded(const ErrorPtr &error)
    {
        if (m_state != State::requesting)
            return;
        // Copied because leaveLease() clears m_lease, while the renewal below must name the
        // session that timed out.
        const auto lease = m_lease;
        leaveLease();
        if (m_cancelled) {
            finish(CancellationError::make());
            return;
        }
        // A renewal is a signal between request and task and is not passed to the consumer. Null
        // and every other error end the stream as they are.
        const auto *renewal = errorAs<NdgrRequestRetrier::ConnectionRenewal>(error);
        if (!renewal) {
            finish(error);
            return;
        }
        if (!m_retrieval.transport->acceptsRequests()) {
            finish(CancellationError::make());
            return;
        }
        // The session that timed out is replaced; the resource starts again on the new one.
        m_retrieval.transport->renewAfterTimeout(lease, [this](const QString &text) { report(text); });
        m_state = State::sleeping;
        std::weak_ptr<ReaderTask> weak = this->shared_from_this();
        m_renewalSleep = m_retrieval.scheduler->schedule(renewal->delay(), [weak] {
            if (auto self = weak.lock()) {
                self->m_state = State::idle;
                self->takeLeaseAndRequest();
            }
        });
    }

    // The state is set first because the consumer's finish() runs the termination handler, which
    // calls cancel(). If the consumer had already ended with an error of its own, that one stands
    // and `error` is ignored.
    void finish(const ErrorPtr &error)
    {
        if (m_state == State::finished)
            return;
        m_state = State::finished;
        m_retrieval.transport->removeReader(m_id);
        m_consumer->finish(error);
        m_self.reset(); // may destroy this task: nothing may follow
    }

    const Retrieval m_retrieval;
    const std::shared_ptr<NdgrRecordStream<Record>> m_consumer;
    const QUuid m_id;
    // Lives as long as the task, so the total survives renewals: 4000 bytes before a time-out and
    // 1000 after it are reported as 5000.
    const std::shared_ptr<qint64> m_bytesReceived = std::make_shared<qint64>(0);
    State m_state = State::idle;
    bool m_cancelled = false;
    std::shared_ptr<NdgrTransport::Lease> m_lease;
    std::shared_ptr<StreamRequest<Record>> m_request;
    ScheduledWork m_pendingStart;
    ScheduledWork m_renewalSleep;
    // Keeps the task alive while it runs: only weak references lead to it.
    std::shared_ptr<ReaderTask> m_self;
};

} // namespace

// Returns the stream at once; failures arrive later through onEnd. The caller keeps the result to
// be able to cancel.
template <RecordDecoder::TopLevelRecord Record>
std::shared_ptr<NdgrRecordStream<Record>> retrieve(Retrieval retrieval,
                                                   typename NdgrRecordStream<Record>::RecordHandler onRecord,
                                                   typename NdgrRecordStream<Record>::EndHandler onEnd,
                                                   ViewIteration *view)
{
    auto consumer = NdgrRecordStream<Record>::create(std::move(onRecord), std::move(onEnd));
    if (view) {
        std::weak_ptr<NdgrRecordStream<Record>> weak = consumer;
        // Lets the View end its own stream with a chosen error. That error reaches onEnd, since
        // the stream is marked finished before the reader's CancellationError comes back. Held
        // weakly, so a View that outlives the stream does not keep it alive.
        view->stop = [weak](const ErrorPtr &error) {
            if (auto stream = weak.lock())
                stream->finish(error);
        };
    }
    auto reader = std::make_shared<ReaderTask<Record>>(std::move(retrieval), consumer);
    reader->start();
    return consumer;
}

// The template is defined in this source file, so other files can link only against the record
// types instantiated here; a further type needs its own instantiation.
template std::shared_ptr<NdgrRecordStream<Dwango_Nicolive_Chat_Service_Edge_ChunkedEntry>>
retrieve<Dwango_Nicolive_Chat_Service_Edge_ChunkedEntry>(
    Retrieval, NdgrRecordStream<Dwango_Nicolive_Chat_Service_Edge_ChunkedEntry>::RecordHandler,
    NdgrRecordStream<Dwango_Nicolive_Chat_Service_Edge_ChunkedEntry>::EndHandler, ViewIteration *);
template std::shared_ptr<NdgrRecordStream<Dwango_Nicolive_Chat_Service_Edge_ChunkedMessage>>
retrieve<Dwango_Nicolive_Chat_Service_Edge_ChunkedMessage>(
    Retrieval, NdgrRecordStream<Dwango_Nicolive_Chat_Service_Edge_ChunkedMessage>::RecordHandler,
    NdgrRecordStream<Dwango_Nicolive_Chat_Service_Edge_ChunkedMessage>::EndHandler, ViewIteration *);

} // namespace NdgrStreamReader
