#pragma once

#include "ConnectionDiagnostics.h"
#include "NdgrRecordStream.h"
#include "Records/RecordDecoder.h"

#include <QDateTime>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

class NdgrRequestRetrier;
class NdgrStreamTimeout;
class NdgrTransport;
class Scheduler;
struct ViewIteration;

// Reads one View or segment resource of the comment stream as records.
//
// Behind the returned stream one reader task runs on a session leased from
// the attempt's transport. When the retrier asks for a connection renewal
// (a time-out), the reader renews the lease, waits the renewal's delay and
// requests the resource again from its start, so the stream may repeat
// records it already delivered. The stream ends normally, with
// NdgrStreamError::truncatedFrame (a body that ends inside a frame or cannot
// be framed any more), with a CancellationError, or with the HTTP client's
// error of the last request.
namespace NdgrStreamReader {

// What one retrieval is made of; shared by every request of the resource.
struct Retrieval {
    QUrl uri;
    ConnectionDiagnostics::Activity activity = ConnectionDiagnostics::Activity::segment;
    std::shared_ptr<ConnectionDiagnostics> diagnostics;
    std::shared_ptr<NdgrTransport> transport;
    // "NDGR View受信 HTTP#12": the request label every line of the resource starts with.
    QString label;
    std::shared_ptr<NdgrStreamTimeout> timeout;
    std::shared_ptr<NdgrRequestRetrier> retrier;
    // The larger of the header and body limits: the transfer's own time-out.
    double timeoutInterval = 60.0;
    // Whether the attempt is still the client's current one (and the client alive).
    std::function<bool()> isActive;
    // Where the renewal delay is waited out.
    std::shared_ptr<Scheduler> scheduler;
    // When a body piece arrived; empty: the system's wall clock.
    std::function<QDateTime()> wallClock;
};

// The longest incomplete frame carried from one piece to the next.
qsizetype maximumUnreadLength();

// Starts reading. `view`, when given, gets its `stop` bound to ending the
// returned stream from outside.
template <RecordDecoder::TopLevelRecord Record>
std::shared_ptr<NdgrRecordStream<Record>> retrieve(Retrieval retrieval,
                                                   typename NdgrRecordStream<Record>::RecordHandler onRecord,
                                                   typename NdgrRecordStream<Record>::EndHandler onEnd,
                                                   ViewIteration *view = nullptr);

} // namespace NdgrStreamReader
