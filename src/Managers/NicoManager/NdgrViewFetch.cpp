/*
 * Runs one View as a state machine driven by callbacks. Arriving entries are queued, and
 * processEntries takes them one by one while the phase is reading; at the segment limit it parks
 * the next address until collectNextChild can swap it for a finished child. Children report to
 * onSegmentFinished, which acts according to the phase. The run ends through waitForAll when the
 * entries or the program are over, or through fail, which cancels the children first; both lead to
 * complete. The ViewIteration is shared with the entry reader and the segments, and its
 * programEnded and failure are checked between entries.
 */
#include "NdgrViewFetch.h"

#include "ChatHistory.h"
#include "ConnectionDiagnostics.h"
#include "Infrastructures/Async/CancellationToken.h"
#include "Infrastructures/Http/HttpError.h"
#include "Infrastructures/Http/HttpRequest.h"
#include "NdgrClient.h"
#include "NdgrSegmentFetch.h"
#include "NdgrStreamError.h"
#include "NdgrStreamReader.h"
#include "ViewIteration.h"

#include <QCoreApplication>
#include <algorithm>

namespace {

// Segment addresses come from the network: only http and https are fetched.
std::optional<QUrl> segmentUrl(const std::string &uri)
{
    // Strict parsing makes a malformed address invalid instead of letting QUrl repair it.
    const QUrl url(QString::fromStdString(uri), QUrl::StrictMode);
    if (uri.empty() || !url.isValid() || !isHttpUrl(url) || url.host().isEmpty())
        return std::nullopt;
    return url;
}

} // namespace

std::shared_ptr<NdgrViewFetch> NdgrViewFetch::start(NdgrClient *client, QUrl url, std::shared_ptr<ChatHistory> history,
                                                    std::shared_ptr<ConnectionDiagnostics> diagnostics,
                                                    std::shared_ptr<NdgrTransport> transport, Completion completion)
{
    auto fetch = std::make_shared<NdgrViewFetch>(client, std::move(url), std::move(history), std::move(diagnostics),
                                                 std::move(transport), std::move(completion));
    // The fetch owns itself until complete takes this pointer. It must be set before open, which
    // can fail at once on a bad address and reach complete while still inside this call.
    fetch->m_self = fetch;
    fetch->open();
    return fetch;
}

NdgrViewFetch::NdgrViewFetch(NdgrClient *client, QUrl url, std::shared_ptr<ChatHistory> history,
                             std::shared_ptr<ConnectionDiagnostics> diagnostics,
                             std::shared_ptr<NdgrTransport> transport, Completion completion)
    : m_client(client), m_url(std::move(url)), m_history(std::move(history)), m_diagnostics(std::move(diagnostics)),
      m_transport(std::move(transport)), m_completion(std::move(completion)),
      m_view(std::make_shared<ViewIteration>())
{
}

NdgrViewFetch::~NdgrViewFetch() = default;

void NdgrViewFetch::open()
{
    const QString label = QStringLiteral("NDGR View受信 HTTP#") + QString::number(m_diagnostics->nextRequestNumber());
    if (!isHttpUrl(m_url)) {
        // View addresses come from the network too.
        fail(HttpError::invalidURL(m_url));
        return;
    }
    auto retrieval = m_client->makeRetrieval(m_url, ConnectionDiagnostics::Activity::view, m_diagnostics, m_transport,
                                             label, m_client->settings().timeoutPolicy.view);
    // The callbacks hold only a weak pointer, as the fetch itself owns the stream through
    // m_entries and a strong one could keep both alive for good.
    std::weak_ptr<NdgrViewFetch> weak = shared_from_this();
    m_entries = NdgrStreamReader::retrieve<Dwango_Nicolive_Chat_Service_Edge_ChunkedEntry>(
        std::move(retrieval),
        [weak](const Dwango_Nicolive_Chat_Service_Edge_ChunkedEntry &entry, NdgrArrival &) {
            if (auto self = weak.lock())
                self->onEntry(entry);
        },
        [weak](const ErrorPtr &error) {
            if (auto self = weak.lock())
                self->onEntriesEnded(error);
        },
        m_view.get());
}

void NdgrViewFetch::cancel()
{
    if (m_cancelled)
        return;
    m_cancelled = true;
    // While failing, setting the flag is enough: afterChildrenStopped reads it, and if the program
    // has ended, it reports the cancellation instead of the end.
    if (m_phase != Phase::failing && m_phase != Phase::done)
        fail(CancellationError::make());
}

void NdgrViewFetch::onEntry(const Dwango_Nicolive_Chat_Service_Edge_ChunkedEntry &entry)
{
    if (m_phase == Phase::done || m_phase == Phase::failing)
        return;
    m_queue.push_back(entry);
    processEntries();
}

void NdgrViewFetch::onEntriesEnded(const ErrorPtr &error)
{
    // The end is only noted here. Entries still in the queue are handled first, so with two
    // entries waiting, even a read error takes effect after both.
    m_entriesEnded = true;
    m_entriesError = error;
    processEntries();
}

void NdgrViewFetch::processEntries()
{
    using Entry = Dwango_Nicolive_Chat_Service_Edge_ChunkedEntry;
    // collectNextChild can be called from inside the loop below and calls back here. The nested
    // call returns at once, and the outer loop carries on because the phase is reading again.
    if (m_processing)
        return;
    m_processing = true;
    // Holds the object for the whole loop, since fail and waitForAll may reach complete, which
    // gives up m_self.
    auto self = shared_from_this();
    while (m_phase == Phase::reading) {
        if (m_queue.empty()) {
            if (m_entriesEnded) {
                if (m_entriesError)
                    fail(m_entriesError);
                else
                    waitForAll();
            }
            break;
        }
        // These checks come before an entry is taken, so nothing queued is started after a
        // cancellation, the program's end or a recorded failure.
        if (m_cancelled) {
            fail(CancellationError::make());
            break;
        }
        if (m_view->programEnded) {
            stopReading();
            waitForAll();
            break;
        }
        if (m_view->failure) {
            fail(m_view->failure);
            break;
        }
        const Entry entry = std::move(m_queue.front());
        m_queue.pop_front();
        switch (entry.entry_case()) {
        case Entry::kSegment: {
            const auto url = segmentUrl(entry.segment().uri());
            if (!url) {
                // The break leaves only the switch; the loop stops because fail has changed the
                // phase.
                fail(NdgrStreamError::invalidSegmentURL());
                break;
            }
            if (m_inFlight < maximumConcurrentSegments) {
                ++m_inFlight;
                startSegment(*url);
            } else {
                // The address must be parked before collectNextChild reads it. For a ninth segment
                // with three ends already uncollected, that call takes one of them and starts the
                // segment at once; with none, reading pauses until a child finishes.
                m_waitingSegment = *url;
                m_phase = Phase::waitingForChild;
                collectNextChild();
            }
            break;
        }
        case Entry::kNext:
            // A later next entry replaces an earlier one.
            m_next = entry.next().at();
            break;
        default:
            // Backward and previous segments are never fetched.
            break;
        }
    }
    m_processing = false;
}

void NdgrViewFetch::startSegment(const QUrl &url)
{
    ++m_count;
    ++m_view->pendingSegments;
    std::weak_ptr<NdgrViewFetch> weak = shared_from_this();
    m_running.push_back(NdgrSegmentFetch::start(m_client, url, m_history, m_diagnostics, m_transport, m_view,
                                                [weak](NdgrSegmentFetch *segment, const ErrorPtr &error) {
                                                    if (auto self = weak.lock())
                                                        self->onSegmentFinished(segment, error);
                                                }));
}

void NdgrViewFetch::onSegmentFinished(NdgrSegmentFetch *segment, const ErrorPtr &error)
{
    auto self = shared_from_this();
    // Removed first, so that the tests for an empty m_running below no longer count this child.
    std::erase_if(m_running, [segment](const auto &running) { return running.get() == segment; });
    switch (m_phase) {
    case Phase::reading:
        // An error is only stored while reading. It takes effect when collectNextChild takes it
        // or, at the latest, when checkAllFinished searches what is left.
        m_uncollected.push_back(error);
        break;
    case Phase::waitingForChild:
        m_uncollected.push_back(error);
        collectNextChild();
        break;
    case Phase::waitingForAll:
        m_uncollected.push_back(error);
        checkAllFinished();
        break;
    case Phase::failing:
        if (m_running.empty())
            afterChildrenStopped();
        break;
    case Phase::done:
        break;
    }
}

void NdgrViewFetch::collectNextChild()
{
    if (m_uncollected.empty())
        return; // the next child to finish comes back here
    const ErrorPtr error = m_uncollected.front();
    m_uncollected.pop_front();
    // The parked address is taken out before the outcome is known, so after an error or the
    // program's end that segment is dropped and never started.
    const QUrl url = *m_waitingSegment;
    m_waitingSegment.reset();
    if (error) {
        fail(error);
        return;
    }
    if (m_view->programEnded) {
        stopReading();
        waitForAll();
        return;
    }
    // One child was collected and one starts, so m_inFlight stays at the limit and is not changed
    // here.
    m_phase = Phase::reading;
    startSegment(url);
    processEntries();
}

void NdgrViewFetch::waitForAll()
{
    m_phase = Phase::waitingForAll;
    // All children may have finished already, in which case no further callback would come to end
    // the View.
    checkAllFinished();
}

void NdgrViewFetch::checkAllFinished()
{
    if (!m_running.empty())
        return;
    // Ends are stored in order of completion, so for the ends none, A, B the View fails with A.
    const auto firstError = std::find_if(m_uncollected.begin(), m_uncollected.end(), [](const ErrorPtr &e) { return bool(e); });
    if (firstError != m_uncollected.end())
        fail(*firstError);
    else
        succeed();
}

void NdgrViewFetch::fail(const ErrorPtr &error)
{
    if (m_phase == Phase::failing || m_phase == Phase::done)
        return;
    // The phase changes before anything is stopped, so callbacks caused by the cancelling find it
    // failing: entries are dropped and a second fail is ignored.
    m_phase = Phase::failing;
    m_failure = error;
    stopReading();
    // Works on a copy, because a cancelled segment that reports back is erased from m_running.
    const auto running = m_running;
    for (const auto &segment : running)
        segment->cancel();
    // Without children no onSegmentFinished will follow, so the end has to be reached from here.
    if (m_running.empty())
        afterChildrenStopped();
}

void NdgrViewFetch::afterChildrenStopped()
{
    if (!m_view->programEnded) {
        complete(m_failure);
        return;
    }
    // The program's end outweighs whatever went wrong while draining.
    if (m_cancelled) {
        complete(CancellationError::make());
        return;
    }
    logDrainCompleted();
    complete(NdgrStreamError::programEnded());
}

void NdgrViewFetch::succeed()
{
    if (m_cancelled) {
        complete(CancellationError::make());
        return;
    }
    if (m_view->programEnded) {
        logDrainCompleted();
        complete(NdgrStreamError::programEnded());
        return;
    }
    complete(ErrorPtr());
}

void NdgrViewFetch::logDrainCompleted()
{
    m_diagnostics->log(QStringLiteral("NDGR終了待ち完了: 取得失敗Segment=") + QString::number(m_view->failedSegments)
                       + QStringLiteral(", 取得済みコメントを通知して終了"));
}

void NdgrViewFetch::complete(const ErrorPtr &error)
{
    m_phase = Phase::done;
    m_view->endDeadline.cancel();
    stopReading();
    // The queued call now holds the fetch until the completion has run. Queuing also means that
    // the completion cannot run inside start, before the caller has stored the returned fetch.
    auto self = std::move(m_self);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, error] {
            if (error)
                self->m_completion(error, std::nullopt, 0);
            else
                self->m_completion(ErrorPtr(), self->m_next, self->m_count);
        },
        Qt::QueuedConnection);
}

void NdgrViewFetch::stopReading()
{
    // Null when open rejected the address before a stream was made. The local copy keeps the
    // stream alive during its own cancel.
    if (auto entries = m_entries)
        entries->cancel();
}
