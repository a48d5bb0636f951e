#pragma once

#include "Infrastructures/AppError.h"
#include "NdgrRecordStream.h"
#include "Records/Records.h"

#include <QPointer>
#include <QUrl>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ConnectionDiagnostics;
class NdgrClient;
class NdgrSegmentFetch;
class NdgrTransport;
struct ChatHistory;
struct ViewIteration;

// The fetch of one View: reads its entries as they arrive, starts a segment
// child for each segment entry (at most eight at once; further entries wait),
// notes the next position, and ends when the entries and all children have
// ended. The first segment failure ends the View; after the program's end
// the View waits out its segments (the end drain) and ends with
// NdgrStreamError::programEnded.
class NdgrViewFetch : public std::enable_shared_from_this<NdgrViewFetch>
{
public:
    static constexpr int maximumConcurrentSegments = 8;

    // The next position (absent when the View gave none) and the number of
    // segments started; or the error. Called on a later turn of the event loop.
    using Completion = std::function<void(const ErrorPtr &error, std::optional<qint64> next, qint64 count)>;

    static std::shared_ptr<NdgrViewFetch> start(NdgrClient *client, QUrl url, std::shared_ptr<ChatHistory> history,
                                                std::shared_ptr<ConnectionDiagnostics> diagnostics,
                                                std::shared_ptr<NdgrTransport> transport, Completion completion);

    // The stream task was cancelled: the fetch ends with a CancellationError
    // once its children have stopped.
    void cancel();

    NdgrViewFetch(NdgrClient *client, QUrl url, std::shared_ptr<ChatHistory> history,
                  std::shared_ptr<ConnectionDiagnostics> diagnostics, std::shared_ptr<NdgrTransport> transport,
                  Completion completion);
    ~NdgrViewFetch();

private:
    enum class Phase { reading, waitingForChild, waitingForAll, failing, done };

    void open();
    void onEntry(const Dwango_Nicolive_Chat_Service_Edge_ChunkedEntry &entry);
    void onEntriesEnded(const ErrorPtr &error);
    void processEntries();
    void startSegment(const QUrl &url);
    void onSegmentFinished(NdgrSegmentFetch *segment, const ErrorPtr &error);
    void collectNextChild();
    void waitForAll();
    void checkAllFinished();
    void fail(const ErrorPtr &error);
    void afterChildrenStopped();
    void succeed();
    void complete(const ErrorPtr &error);
    void stopReading();
    void logDrainCompleted();

    const QPointer<NdgrClient> m_client;
    const QUrl m_url;
    const std::shared_ptr<ChatHistory> m_history;
    const std::shared_ptr<ConnectionDiagnostics> m_diagnostics;
    const std::shared_ptr<NdgrTransport> m_transport;
    const Completion m_completion;
    const std::shared_ptr<ViewIteration> m_view;

    std::shared_ptr<NdgrRecordStream<Dwango_Nicolive_Chat_Service_Edge_ChunkedEntry>> m_entries;
    std::deque<Dwango_Nicolive_Chat_Service_Edge_ChunkedEntry> m_queue;
    bool m_entriesEnded = false;
    ErrorPtr m_entriesError;
    bool m_processing = false;

    std::optional<qint64> m_next;
    qint64 m_count = 0;
    int m_inFlight = 0; // children started and not yet collected
    std::optional<QUrl> m_waitingSegment;
    std::vector<std::shared_ptr<NdgrSegmentFetch>> m_running;
    std::deque<ErrorPtr> m_uncollected; // ends of finished children, in order of completion

    Phase m_phase = Phase::reading;
    ErrorPtr m_failure;
    bool m_cancelled = false;
    std::shared_ptr<NdgrViewFetch> m_self;
};
