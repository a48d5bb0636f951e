#pragma once

// The comment stream client of one live session.
//
// How the live session uses it (everything on the main thread; calls from
// another thread are moved there):
//
//   auto client = std::make_unique<NdgrClient>();        // construction values
//   NdgrClientType &stream = *client;                    // what the session holds
//   stream.setDelegate(session);                         // weak: a destroyed delegate is not called
//   stream.connect(viewUri, beginTime, diagnostics, resume);
//   ...
//   stream.disconnect();
//
// - connect(viewUri, beginTime, diagnostics, resume): leaves the current
//   attempt (as disconnect() does) and starts a new one identified by
//   `diagnostics`. The View address must be http or https; any other address
//   ends the attempt with a failure. Without `resume` the stream starts at
//   `beginTime` (whole Unix seconds) with an empty de-duplication set; with it,
//   at the last View position reached and dropping messages already delivered.
// - disconnect(): stops the current attempt. One line "NDGR停止: …" goes to its
//   diagnostics; nothing of that attempt reaches the delegate afterwards.
// - The delegate (NdgrClientDelegate.h) hears, in this order for one attempt:
//   history progress and history batches while the position is more than 64 s
//   before the moment the loop started, then the history completion (once per
//   loop), the first data (once per connect), live chats one by one, rate-limit
//   waits whenever they happen, and finally ndgrClientDidFinish with an
//   NdgrFinishReason when the stream ends by itself (program ended, no next
//   position, or a failure: ConnectionDiagnostics::isRetryable tells whether
//   reconnecting is worth it). The client has already disconnected then.
//   Every call carries the attempt's diagnostics.
// - Destroying the client stops its attempt without any delegate call.

#include "ChatHistory.h"
#include "ConnectionDiagnostics.h"
#include "MessageIdSet.h"
#include "Infrastructures/Http/HttpSession.h"
#include "NdgrClientDelegate.h"
#include "NdgrClientType.h"
#include "NdgrRequestRetrier.h"
#include "NdgrRequestThrottle.h"
#include "NdgrStreamReader.h"
#include "NdgrStreamTimeout.h"
#include "Records/Records.h"

#include <QDateTime>
#include <QObject>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class NdgrTransport;
class NdgrViewLoop;
class Scheduler;
struct ViewIteration;

class NdgrClient : public QObject, public NdgrClientType
{
    Q_OBJECT
public:
    // Fixed at construction.
    struct Settings {
        // Every HTTP session of an attempt; its "User-Agent" is the desktop browser's.
        HttpSessionConfiguration configuration;
        // How long the end drain waits for pending segments.
        double endDrainTimeout = 5.0;
        NdgrRequestThrottle::Policy throttlePolicy;
        NdgrStreamTimeout::Policy timeoutPolicy;
        NdgrRequestRetrier::Policy retryPolicy;
        // Clock and timers; null: the main event loop's.
        std::shared_ptr<Scheduler> scheduler;
        // The wall clock of the history cutoff and of a live chat's date; empty: the system's.
        std::function<QDateTime()> wallClock;

        // The construction values of the live session's client.
        static Settings standard();
    };

    explicit NdgrClient(QObject *parent = nullptr);
    explicit NdgrClient(Settings settings, QObject *parent = nullptr);
    ~NdgrClient() override;

    NdgrClientDelegate *delegate() const override;
    void setDelegate(NdgrClientDelegate *delegate) override;
    void connect(const QUrl &viewUri, const QDateTime &beginTime, std::shared_ptr<ConnectionDiagnostics> diagnostics,
                 bool resume) override;
    void disconnect() override;

    const Settings &settings() const { return m_settings; }

    // State that survives between connects.
    const std::shared_ptr<ConnectionDiagnostics> &activeDiagnostics() const { return m_activeDiagnostics; }
    bool isStreaming() const { return bool(m_activeDiagnostics); }
    std::optional<qint64> resumeAt() const { return m_resumeAt; }
    bool isConnected() const { return m_connected; }
    qint64 duplicateCount() const { return m_duplicateCount; }

    // `url` with one more query item after its own; the URL unchanged when
    // that cannot be formed.
    static QUrl appending(const QUrl &url, const QString &name, const QString &value);

    // What one segment message asks of its segment.
    enum class SegmentStep { readOn, endSegment, cancelled };

    // The work done for one message of a segment: the end drain on the
    // program-ended state, the first-data notice, conversion, de-duplication,
    // history or live delivery. A live chat is dated when its piece arrived.
    SegmentStep handleSegmentMessage(const Dwango_Nicolive_Chat_Service_Edge_ChunkedMessage &message,
                                     NdgrArrival &arrival,
                                     const std::shared_ptr<ConnectionDiagnostics> &diagnostics,
                                     const std::shared_ptr<ViewIteration> &view, ChatHistory &history,
                                     const std::shared_ptr<NdgrTransport> &transport, bool segmentCancelled);

private:
    friend class NdgrViewLoop;
    friend class NdgrViewFetch;
    friend class NdgrSegmentFetch;

    bool isCurrent(const std::shared_ptr<ConnectionDiagnostics> &diagnostics) const
    {
        return m_activeDiagnostics && m_activeDiagnostics == diagnostics;
    }
    std::shared_ptr<Scheduler> scheduler() const;
    // The wall clock in whole Unix seconds.
    qint64 currentUnixTime() const;

    void flushHistory(ChatHistory &history, const std::shared_ptr<ConnectionDiagnostics> &diagnostics);
    void completeHistory(ChatHistory &history, const std::shared_ptr<ConnectionDiagnostics> &diagnostics);
    void beginEndDrain(const std::shared_ptr<ConnectionDiagnostics> &diagnostics,
                       const std::shared_ptr<NdgrTransport> &transport, double timeout,
                       const std::shared_ptr<ViewIteration> &view);
    static void endDrainDeadline(const std::weak_ptr<ViewIteration> &view,
                                 const std::shared_ptr<ConnectionDiagnostics> &diagnostics,
                                 const std::shared_ptr<NdgrTransport> &transport);
    // One View or segment retrieval of the attempt, with its own time-out and retrier.
    NdgrStreamReader::Retrieval makeRetrieval(const QUrl &url, ConnectionDiagnostics::Activity activity,
                                              const std::shared_ptr<ConnectionDiagnostics> &diagnostics,
                                              const std::shared_ptr<NdgrTransport> &transport, const QString &label,
                                              const NdgrStreamTimeout::Limits &limits);
    void logStart(const std::shared_ptr<ConnectionDiagnostics> &diagnostics, const NdgrTransport &transport,
                  bool resume, qint64 at) const;

    const Settings m_settings;
    WeakRef<NdgrClientDelegate> m_delegate;
    std::shared_ptr<NdgrTransport> m_streamSession;
    std::shared_ptr<NdgrViewLoop> m_streamTask;
    std::shared_ptr<ConnectionDiagnostics> m_activeDiagnostics;
    MessageIdSet m_receivedMessageMetaIds;
    std::optional<qint64> m_resumeAt;
    bool m_connected = false;
    qint64 m_duplicateCount = 0;
};
