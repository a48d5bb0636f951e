/*
 * Watches the transfers of an HTTP request with one deadline, which covers the wait for headers
 * and then the gaps between body pieces. The hooks set by attach() arm it when a transfer is
 * created and switch it to the body phase on a successful response; noteData() merely records
 * progress. An expiry cancels the transfer and leaves m_didExpire set. mapCompletionError()
 * therefore has to run before disarm(), which wipes that mark.
 */
#include "NdgrStreamTimeout.h"

#include "ConnectionDiagnostics.h"
#include "DiagnosticText.h"
#include "Infrastructures/Http/HttpError.h"

std::shared_ptr<NdgrStreamTimeout> NdgrStreamTimeout::create(Limits limits, IsActive isActive, Report report,
                                                              std::shared_ptr<Scheduler> scheduler)
{
    // The constructor is private, so std::make_shared could not reach it.
    return std::shared_ptr<NdgrStreamTimeout>(
        new NdgrStreamTimeout(limits, std::move(isActive), std::move(report), std::move(scheduler)));
}

NdgrStreamTimeout::NdgrStreamTimeout(Limits limits, IsActive isActive, Report report,
                                     std::shared_ptr<Scheduler> scheduler)
    : m_limits(limits)
    , m_isActive(std::move(isActive))
    , m_report(std::move(report))
    , m_scheduler(std::move(scheduler))
{
}

QString NdgrStreamTimeout::phaseText(Phase phase)
{
    return phase == Phase::header ? QStringLiteral("ヘッダー待ち") : QStringLiteral("本文待ち");
}

void NdgrStreamTimeout::report(const QString &line) const
{
    if (m_report)
        m_report(line);
}

void NdgrStreamTimeout::attach(const std::shared_ptr<HttpTask> &request, HttpTask::ResponseHandler responseHandler)
{
    std::weak_ptr<NdgrStreamTimeout> weakSelf = weak_from_this();
    // The request stores these handlers; a strong reference in them would make it own itself.
    std::weak_ptr<HttpTask> weakRequest = request;
    request->onSessionTaskCreated([weakSelf, weakRequest](const std::shared_ptr<HttpSessionTask> &task) {
        const auto self = weakSelf.lock();
        const auto request = weakRequest.lock();
        if (self && request)
            self->taskCreated(request, task);
    });
    request->onHttpResponse([weakSelf, responseHandler = std::move(responseHandler)](const HttpResponse &response) {
        if (const auto self = weakSelf.lock())
            self->responseReceived(response);
        return responseHandler ? responseHandler(response) : HttpTask::ResponseDisposition::allow;
    });
}

void NdgrStreamTimeout::taskCreated(const std::shared_ptr<HttpTask> &request,
                                    const std::shared_ptr<HttpSessionTask> &task)
{
    // Every transfer, the retried ones included, starts a fresh header wait.
    disarm();
    if (!isActive() || request->isCancelled())
        return;
    m_request = request;
    m_task = task;
    arm(Phase::header);
}

void NdgrStreamTimeout::responseReceived(const HttpResponse &response)
{
    if (!response.isSuccessful()) {
        disarm();
        return;
    }
    // With no phase the watch has been disarmed, and after an expiry the cancel is already under
    // way; a late response must not restart the clock in either case.
    if (m_phase && !m_didExpire)
        arm(Phase::body);
}

void NdgrStreamTimeout::arm(Phase phase)
{
    m_phase = phase;
    m_lastProgressAt = m_scheduler->now();
    scheduleDeadline(phase, limit(phase));
}

void NdgrStreamTimeout::scheduleDeadline(Phase phase, double seconds)
{
    std::weak_ptr<NdgrStreamTimeout> weakSelf = weak_from_this();
    m_deadline = m_scheduler->schedule(seconds, [weakSelf, phase] {
        if (const auto self = weakSelf.lock())
            self->deadlineFired(phase);
    });
}

// An empty piece is no progress, and data arriving after an expiry cannot take the expiry back.
void NdgrStreamTimeout::noteData(const QByteArray &piece)
{
    // The scheduled check moves itself on from the latest piece.
    if (!piece.isEmpty() && m_phase == Phase::body && !m_didExpire)
        m_lastProgressAt = m_scheduler->now();
}

void NdgrStreamTimeout::deadlineFired(Phase phase)
{
    if (!isActive())
        return;
    const auto request = m_request.lock();
    const auto task = m_task.lock();
    // The timer may outlast the transfer it was set for. After a retry currentTask() is another
    // one, which must not be cancelled on its predecessor's deadline.
    if (!request || request->isCancelled() || !task || request->currentTask() != task || !task->isRunning())
        return;
    // With a body limit of 30, armed at 100 and the last piece at 118, the check at 130 finds 118
    // + 30 - 130 = 18 left and looks again at 148. Without further data nothing is left then, and
    // the transfer expires.
    const double left = m_lastProgressAt + limit(phase) - m_scheduler->now();
    if (left > 0) {
        scheduleDeadline(phase, left);
        return;
    }
    // Set before the cancel, so the completion that follows can be told from a cancellation made
    // elsewhere.
    m_didExpire = true;
    report(phaseText(phase) + QStringLiteral("期限到達: 上限=") + DiagnosticText::shortest(limit(phase))
           + QStringLiteral("秒, 当該HTTPの中止を要求"));
    // The transfer only, not the request: the request is not marked
    // cancelled, so it may still be retried.
    task->cancel();
}

ErrorPtr NdgrStreamTimeout::mapCompletionError(const ErrorPtr &error)
{
    ErrorPtr inner = error;
    if (const auto *http = errorAs<HttpError>(error); http && http->underlyingError())
        inner = http->underlyingError();
    // Both conditions are needed: a cancellation without an expiry stays a cancellation, and a
    // different failure that arrives after the expiry keeps its own cause.
    const bool expired = m_didExpire && UrlError::is(inner, UrlError::cancelled);
    if (m_phase) {
        const QString phase = phaseText(*m_phase);
        if (UrlError::is(inner, UrlError::timedOut) || expired)
            report(phase + QStringLiteral("タイムアウト: 上限=") + DiagnosticText::shortest(limit(*m_phase))
                   + QStringLiteral("秒, 終了原因を確認"));
        else if (m_didExpire)
            report(phase + QStringLiteral("期限到達後の終了: ") + ConnectionDiagnostics::errorSummary(error)
                   + QStringLiteral(", タイムアウトへの変換なし"));
    }
    // Comes after the phase has been reported and `expired` worked out, since it clears the state
    // both are read from.
    disarm();
    return expired ? HttpError::sessionTaskFailed(UrlError::make(UrlError::timedOut)) : error;
}

void NdgrStreamTimeout::disarm()
{
    m_deadline.cancel();
    m_phase.reset();
    m_task.reset();
    m_request.reset();
    // Left set, it would turn a plain cancellation of the next transfer into a time-out.
    m_didExpire = false;
}
