#pragma once

#include "Infrastructures/AppError.h"
#include "Infrastructures/Async/Scheduler.h"

#include <QPointer>
#include <QUrl>
#include <memory>
#include <optional>

class ConnectionDiagnostics;
class NdgrClient;
class NdgrTransport;
class NdgrViewFetch;
struct ChatHistory;

// The stream task of one attempt: walks the View chain from its start
// position, collecting history while the position lies more than the history
// margin before the moment the loop started, and announces the end of the
// stream when it ends by itself while its attempt is still current.
class NdgrViewLoop : public std::enable_shared_from_this<NdgrViewLoop>
{
public:
    // A View position this much before the loop's start belongs to the history.
    static constexpr qint64 historyMargin = 64;

    static std::shared_ptr<NdgrViewLoop> start(NdgrClient *client, QUrl viewUri, qint64 at,
                                               std::shared_ptr<ConnectionDiagnostics> diagnostics,
                                               std::shared_ptr<NdgrTransport> transport);

    // The attempt was left: every waiting point ends, nothing more is reported.
    void cancel();
    bool isCancelled() const { return m_cancelled; }

    NdgrViewLoop(NdgrClient *client, QUrl viewUri, qint64 at, std::shared_ptr<ConnectionDiagnostics> diagnostics,
                 std::shared_ptr<NdgrTransport> transport);
    ~NdgrViewLoop();

private:
    void begin();
    void nextView();
    void onViewFetched(const ErrorPtr &error, std::optional<qint64> next, qint64 count);
    void leave(const ErrorPtr &error);

    const QPointer<NdgrClient> m_client;
    const QUrl m_viewUri;
    const std::shared_ptr<ConnectionDiagnostics> m_diagnostics;
    const std::shared_ptr<NdgrTransport> m_transport;
    std::shared_ptr<ChatHistory> m_history;
    qint64 m_at;
    qint64 m_cutoff = 0;
    qint64 m_segments = 0;
    std::shared_ptr<NdgrViewFetch> m_fetch;
    ScheduledWork m_start;
    bool m_cancelled = false;
    bool m_finished = false;
    // Keeps the loop alive while it runs.
    std::shared_ptr<NdgrViewLoop> m_self;
};
