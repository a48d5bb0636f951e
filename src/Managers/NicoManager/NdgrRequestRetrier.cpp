/*
 * Decides what happens after a failed request of the comment stream and writes each attempt to the
 * diagnostics. The HTTP client calls retry(), which moves to the main thread, reports the attempt
 * and lets decide() choose: a rate limit goes to the throttle, a time-out or lost connection is
 * repeated a limited number of times, and other failures end the request. A time-out may instead
 * end the request with a ConnectionRenewal. The owner then asks renewalDelay() how long to wait
 * before a new request, and the retry counts carry over so that attempt numbers continue.
 */
#include "NdgrRequestRetrier.h"

#include "ConnectionDiagnostics.h"
#include "DiagnosticText.h"
#include "NdgrRequestThrottle.h"
#include "NdgrStreamTimeout.h"
#include "Infrastructures/Http/HttpError.h"
#include "Infrastructures/Http/HttpTask.h"
#include "Infrastructures/Logger.h"
#include "Infrastructures/MainThread.h"

#include <QRandomGenerator>
#include <cmath>

// The delay travels inside the error because the request itself ends here; renewalDelay() reads it
// back from the final error.
ErrorPtr NdgrRequestRetrier::ConnectionRenewal::make(double delay)
{
    return makeError<ConnectionRenewal>(delay);
}

QString NdgrRequestRetrier::ConnectionRenewal::description() const
{
    return QStringLiteral("connection renewal after %1 s").arg(DiagnosticText::shortest(m_delay));
}

// Instances must be owned by a shared_ptr, since retry() calls shared_from_this().
std::shared_ptr<NdgrRequestRetrier> NdgrRequestRetrier::create(Report report,
                                                                std::shared_ptr<NdgrRequestThrottle> throttle,
                                                                std::shared_ptr<NdgrStreamTimeout> timeout,
                                                                Policy policy, RandomBit randomBit)
{
    // An even chance by default; passing a function of one's own makes the delays predictable.
    if (!randomBit)
        randomBit = [] { return QRandomGenerator::global()->bounded(2) == 1; };
    return std::shared_ptr<NdgrRequestRetrier>(new NdgrRequestRetrier(
        std::move(report), std::move(throttle), std::move(timeout), policy, std::move(randomBit)));
}

NdgrRequestRetrier::NdgrRequestRetrier(Report report, std::shared_ptr<NdgrRequestThrottle> throttle,
                                       std::shared_ptr<NdgrStreamTimeout> timeout, Policy policy,
                                       RandomBit randomBit)
    : m_report(std::move(report))
    , m_throttle(std::move(throttle))
    , m_timeout(std::move(timeout))
    , m_policy(policy)
    , m_randomBit(std::move(randomBit))
{
}

void NdgrRequestRetrier::report(const QString &line) const
{
    if (m_report)
        m_report(line);
}

void NdgrRequestRetrier::retry(const std::shared_ptr<HttpTask> &task, HttpSession &, const ErrorPtr &error,
                               RetryCompletion completion)
{
    // Keeps the retrier alive until the posted block has run.
    const auto self = shared_from_this();
    MainThread::post([self, task, error, completion = std::move(completion)] {
        // Tested inside the block, since the task may be cancelled before its turn comes. The
        // completion is still called, but no attempt is reported and no retry is counted.
        if (task->isCancelled()) {
            if (self->m_timeout)
                self->m_timeout->disarm();
            completion(RetryDecision::doNotRetry());
            return;
        }
        // The report and the decision both use the mapped error, so they agree on why the attempt
        // ended.
        const ErrorPtr mapped = self->m_timeout ? self->m_timeout->mapCompletionError(error) : error;
        self->reportAttempt(*task, mapped);
        self->decide(task, mapped, completion);
    });
}

// The first retry waits exactly the initial delay. Later ones grow by 1.5 per retry and are then
// halved or raised by half at random: after two earlier retries the base is 2.25 times the initial
// delay, so the wait is 1.125 or 3.375 times it.
double NdgrRequestRetrier::nextDelay(int previousRetries)
{
    if (previousRetries == 0)
        return m_policy.initialDelay;
    const double factor = m_randomBit() ? 1.5 : 0.5;
    return m_policy.initialDelay * std::pow(1.5, previousRetries) * factor;
}

void NdgrRequestRetrier::decide(const std::shared_ptr<HttpTask> &request, const ErrorPtr &error,
                                const RetryCompletion &completion)
{
    const QString summary = ConnectionDiagnostics::errorSummary(error);
    LOG_DEBUG(QStringLiteral("RequestRetrier > error: ") + summary);
    if (m_throttle)
        m_throttle->noteResult(false);

    // Comes before the network checks so that a rate-limit wait uses up none of the network
    // retries. The throttle receives the completion and the answer is left to it. Without a
    // throttle, a 429 is judged by its error like other failures.
    if (const auto response = request->response(); response && response->statusCode == 429 && m_throttle) {
        m_throttle->handleRateLimit(request, completion);
        return;
    }

    const ErrorPtr transfer = sessionTaskSystemError(error);
    const int code = transfer ? transfer->code() : 0;
    if (transfer && (code == UrlError::timedOut || code == UrlError::networkConnectionLost)) {
        LOG_DEBUG(QStringLiteral("RequestRetrier > perform retry"));
        // With a limit of 3, three failures are retried and the fourth takes the branch below.
        // Renewing the connection does not reset the count, so a fresh session cannot extend the
        // limit.
        if (m_networkRetries < m_policy.maxRetries) {
            const int previous = m_networkRetries;
            // Raised before the report, which shows the number of the coming retry, while
            // nextDelay() needs the count before it.
            m_networkRetries = previous + 1;
            const double delay = nextDelay(previous);
            report(QString::number(m_networkRetries) + QStringLiteral("回目の再試行を実行: ") + summary
                   + QStringLiteral(", 上限=") + QString::number(m_policy.maxRetries) + QStringLiteral("回, 待機=")
                   + DiagnosticText::fixed(delay, 3) + QStringLiteral("秒"));
            // A timed-out connection of this session would be reused by a
            // retry on it: start over on a fresh session instead.
            if (m_policy.renewConnectionOnTimeout && code == UrlError::timedOut)
                completion(RetryDecision::doNotRetryWithError(ConnectionRenewal::make(delay)));
            else
                completion(RetryDecision::retryAfter(delay));
            return;
        }
        report(QStringLiteral("再試行上限に到達: ") + summary + QStringLiteral(", 上限=")
               + QString::number(m_policy.maxRetries) + QStringLiteral("回"));
        // Passes on the mapped error, so the request ends with the same cause that was just
        // reported.
        completion(RetryDecision::doNotRetryWithError(error));
        return;
    }

    LOG_DEBUG(QStringLiteral("RequestRetrier > not retry"));
    report(QStringLiteral("再試行対象外: ") + summary + QStringLiteral(" (")
           + retrySummary(m_previousRequestRetries + request->retryCount()) + QStringLiteral(")"));
    completion(RetryDecision::doNotRetry());
}

// Gives the wait before a fresh request, or nothing when the request ended for another reason. It
// also changes the counts, so call it once per ended request.
std::optional<double> NdgrRequestRetrier::renewalDelay(const std::shared_ptr<HttpTask> &request,
                                                       const ErrorPtr &error)
{
    const auto *http = errorAs<HttpError>(error);
    if (!request || !http || http->kind() != HttpError::Kind::requestRetryFailed)
        return std::nullopt;
    const auto *renewal = errorAs<ConnectionRenewal>(http->retryError());
    if (!renewal)
        return std::nullopt;
    // The extra 1 counts the renewal itself as a retry. A first request that timed out without
    // retries adds 1, so the next request's first attempt is reported as number 2.
    m_previousRequestRetries += request->retryCount() + 1;
    return renewal->delay();
}

void NdgrRequestRetrier::noteCompletion(const std::shared_ptr<HttpTask> &request, const ErrorPtr &streamError,
                                        qint64 bytesReceived)
{
    // A request that ended with the HTTP client's error has had its attempt
    // reported by the hook; it did not recover.
    if (!request || request->error())
        return;
    // Includes retries of requests before a renewal, so success on a fresh session still counts as
    // a recovery.
    const int total = m_previousRequestRetries + request->retryCount();
    if (streamError || total > 0) {
        reportAttempt(*request, streamError);
        // Only a request that ended well has recovered.
        if (total >= 1 && !streamError)
            report(QStringLiteral("HTTP再試行で回復, ") + retrySummary(total) + QStringLiteral(", 受信=")
                   + QString::number(bytesReceived) + QStringLiteral("bytes"));
        return;
    }
    // Success at the first attempt is reported only on demand; the cases above always are.
    if (m_reportsSuccessfulMetrics)
        reportAttempt(*request, {});
}

// The attempt number is one more than all retries so far, as retryCount() leaves out the first
// try.
void NdgrRequestRetrier::reportAttempt(const HttpTask &request, const ErrorPtr &error)
{
    const QString result = error ? ConnectionDiagnostics::errorSummary(error) : QStringLiteral("成功");
    const QString prefix = QStringLiteral("HTTP試行計測: 試行=")
                           + QString::number(m_previousRequestRetries + request.retryCount() + 1)
                           + QStringLiteral(", 結果=") + result + QStringLiteral(", 通信世代=")
                           + QString::number(m_transportGeneration);
    // Only the metrics of the attempt that just ended count: when its
    // transfer has not completed, an earlier transfer's figures would mislead.
    const auto &tasks = request.tasks();
    // The empty test is needed because all_of is true for an empty list, and tasks.last() below
    // needs an element.
    const bool complete = !tasks.isEmpty() && std::all_of(tasks.begin(), tasks.end(), [](const auto &task) {
        return task->isCompleted();
    });
    if (!complete) {
        report(prefix + QStringLiteral(", task計測なし（前の試行の計測値は使用しない）"));
        return;
    }
    for (const QString &line : ConnectionDiagnostics::taskMetricsSummary(tasks.last()->metrics()))
        report(prefix + QStringLiteral(", ") + line);
}

// The first figure leaves out retries granted by the throttle; the total includes them. Two
// network retries and one after a 429 read as 2 and 3.
QString NdgrRequestRetrier::retrySummary(int totalRetries) const
{
    return QStringLiteral("通信再試行済み=") + QString::number(m_networkRetries)
           + QStringLiteral("回, 総再試行済み（429含む）=") + QString::number(totalRetries) + QStringLiteral("回");
}
