#pragma once

#include "Infrastructures/AppError.h"
#include "NdgrRecordStream.h"
#include "Records/Records.h"

#include <QPointer>
#include <QUrl>
#include <functional>
#include <memory>

class ConnectionDiagnostics;
class NdgrClient;
class NdgrTransport;
struct ChatHistory;
struct ViewIteration;

// One segment child of a View: reads the segment's messages and hands each
// to the client's segment message handler. Its end is reported on a later
// turn of the event loop: null when the segment ended normally or its failure
// was set aside because the program had ended, else the error.
class NdgrSegmentFetch : public std::enable_shared_from_this<NdgrSegmentFetch>
{
public:
    using Completion = std::function<void(NdgrSegmentFetch *segment, const ErrorPtr &error)>;

    static std::shared_ptr<NdgrSegmentFetch> start(NdgrClient *client, QUrl url, std::shared_ptr<ChatHistory> history,
                                                   std::shared_ptr<ConnectionDiagnostics> diagnostics,
                                                   std::shared_ptr<NdgrTransport> transport,
                                                   std::shared_ptr<ViewIteration> view, Completion completion);

    // The View gave up: the segment ends with a CancellationError.
    void cancel();

    NdgrSegmentFetch(NdgrClient *client, QUrl url, std::shared_ptr<ChatHistory> history,
                     std::shared_ptr<ConnectionDiagnostics> diagnostics, std::shared_ptr<NdgrTransport> transport,
                     std::shared_ptr<ViewIteration> view, Completion completion);

private:
    void open();
    void onMessage(const Dwango_Nicolive_Chat_Service_Edge_ChunkedMessage &message, NdgrArrival &arrival);
    void onEnded(const ErrorPtr &error);
    void finish(const ErrorPtr &error);

    const QPointer<NdgrClient> m_client;
    const QUrl m_url;
    const std::shared_ptr<ChatHistory> m_history;
    const std::shared_ptr<ConnectionDiagnostics> m_diagnostics;
    const std::shared_ptr<NdgrTransport> m_transport;
    const std::shared_ptr<ViewIteration> m_view;
    const Completion m_completion;
    std::shared_ptr<NdgrRecordStream<Dwango_Nicolive_Chat_Service_Edge_ChunkedMessage>> m_messages;
    bool m_cancelled = false;
    bool m_finished = false;
};
