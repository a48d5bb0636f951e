#pragma once

#include "Infrastructures/AppError.h"
#include "Infrastructures/Async/Scheduler.h"
#include "Infrastructures/Http/HttpTask.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

// Bounds how long one streamed View or Segment request may wait: first for
// its response headers, then between pieces of its body. The service keeps
// its stream responses open, so a plain request time-out does not fit: in the
// body the limit counts from the last piece received. When a limit passes,
// the current transfer is cancelled, and the cancellation is later turned
// into a time-out so the retrier treats it like any other. Main thread only.
class NdgrStreamTimeout : public std::enable_shared_from_this<NdgrStreamTimeout>
{
public:
    struct Limits {
        double header = 0; // seconds from a transfer's creation to a successful response
        double body = 0;   // seconds without a body piece once the response has come
    };
    struct Policy {
        Limits view{60.0, 60.0};
        Limits segment{10.0, 30.0};
    };

    using IsActive = std::function<bool()>;
    using Report = std::function<void(const QString &)>;

    static std::shared_ptr<NdgrStreamTimeout> create(Limits limits, IsActive isActive, Report report,
                                                     std::shared_ptr<Scheduler> scheduler = Scheduler::main());

    // Watches every transfer of `request`; `responseHandler` (the caller's
    // own) still decides on each response.
    void attach(const std::shared_ptr<HttpTask> &request, HttpTask::ResponseHandler responseHandler);

    void noteData(const QByteArray &piece);

    // A cancellation caused by this time-out becomes a session-task time-out
    // (-1001); any other error is handed back unchanged.
    ErrorPtr mapCompletionError(const ErrorPtr &error);

    void disarm();

    const Limits &limits() const { return m_limits; }
    bool isArmed() const { return m_phase.has_value(); }
    bool didExpire() const { return m_didExpire; }

private:
    enum class Phase { header, body };
    static QString phaseText(Phase phase);

    NdgrStreamTimeout(Limits limits, IsActive isActive, Report report, std::shared_ptr<Scheduler> scheduler);

    void taskCreated(const std::shared_ptr<HttpTask> &request, const std::shared_ptr<HttpSessionTask> &task);
    void responseReceived(const HttpResponse &response);
    void arm(Phase phase);
    void scheduleDeadline(Phase phase, double seconds);
    void deadlineFired(Phase phase);
    double limit(Phase phase) const { return phase == Phase::header ? m_limits.header : m_limits.body; }
    bool isActive() const { return !m_isActive || m_isActive(); }
    void report(const QString &line) const;

    const Limits m_limits;
    const IsActive m_isActive;
    const Report m_report;
    const std::shared_ptr<Scheduler> m_scheduler;
    std::weak_ptr<HttpTask> m_request;
    std::weak_ptr<HttpSessionTask> m_task;
    std::optional<Phase> m_phase;
    ScheduledWork m_deadline;
    double m_lastProgressAt = 0;
    bool m_didExpire = false;
};
