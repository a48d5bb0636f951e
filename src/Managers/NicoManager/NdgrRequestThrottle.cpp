/*
 * Requests enter through adapt, which queues them, and leave through pump, the one place that
 * releases them. pump runs after a new request, a tolerated 429, a halving of the interval and a
 * wake-up. rateLimitStep and noteResult steer it through the shared pause end, next start time and
 * interval. stop is final: its error answers the queue and whatever arrives later. The client's
 * adapt hook and handleRateLimit post to the main thread, where this state lives.
 */
#include "NdgrRequestThrottle.h"

#include "DiagnosticText.h"
#include "Infrastructures/Http/HttpTask.h"
#include "Infrastructures/MainThread.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

using DiagnosticText::fixed;
using DiagnosticText::shortest;

ErrorPtr NdgrRequestThrottle::Failure::rateLimitExhausted()
{
    return makeError<Failure>(Case::rateLimitExhausted);
}

ErrorPtr NdgrRequestThrottle::Failure::serverWaitTooLong()
{
    return makeError<Failure>(Case::serverWaitTooLong);
}

bool NdgrRequestThrottle::Failure::is(const ErrorPtr &error, Case which)
{
    const auto *failure = errorAs<Failure>(error);
    return failure && failure->which() == which;
}

QString NdgrRequestThrottle::Failure::description() const
{
    return m_case == Case::rateLimitExhausted ? QStringLiteral("rate limit exhausted")
                                              : QStringLiteral("server wait too long");
}

std::shared_ptr<NdgrRequestThrottle> NdgrRequestThrottle::create(Policy policy, Report report, OnWait onWait,
                                                                  std::shared_ptr<Scheduler> scheduler,
                                                                  WallClock wallClock)
{
    if (!wallClock)
        wallClock = [] { return QDateTime::currentDateTimeUtc(); };
    return std::shared_ptr<NdgrRequestThrottle>(new NdgrRequestThrottle(
        std::move(policy), std::move(report), std::move(onWait), std::move(scheduler), std::move(wallClock)));
}

// The interval and start time are read from members because the parameters have been moved from.
// This relies on m_policy and m_scheduler being declared before m_interval and m_startedAt; the
// scheduler must not be null.
NdgrRequestThrottle::NdgrRequestThrottle(Policy policy, Report report, OnWait onWait,
                                         std::shared_ptr<Scheduler> scheduler, WallClock wallClock)
    : m_policy(std::move(policy))
    , m_report(std::move(report))
    , m_onWait(std::move(onWait))
    , m_scheduler(std::move(scheduler))
    , m_wallClock(std::move(wallClock))
    , m_interval(m_policy.interval)
    , m_startedAt(m_scheduler->now())
{
}

NdgrRequestThrottle::~NdgrRequestThrottle() = default;

void NdgrRequestThrottle::report(const QString &line) const
{
    if (m_report)
        m_report(line);
}

void NdgrRequestThrottle::adapt(const HttpRequest &request, HttpSession &, AdaptCompletion completion)
{
    const auto self = shared_from_this();
    MainThread::post([self, request, completion = std::move(completion)]() mutable {
        self->adapt(request, std::move(completion));
    });
}

void NdgrRequestThrottle::retry(const std::shared_ptr<HttpTask> &, HttpSession &, const ErrorPtr &,
                                RetryCompletion completion)
{
    // Rate limits arrive through handleRateLimit; nothing else is retried here.
    completion(RetryDecision::doNotRetry());
}

void NdgrRequestThrottle::adapt(const HttpRequest &request, AdaptCompletion completion)
{
    // After stop nothing pumps the queue again, so a late request must be failed at once.
    if (m_stoppedError) {
        completion(AdaptResult::failure(m_stoppedError));
        return;
    }
    m_pending.push_back({request, std::move(completion)});
    pump();
}

void NdgrRequestThrottle::handleRateLimit(const std::shared_ptr<HttpTask> &request, RetryCompletion completion)
{
    // The header is read before the hop because the request is held only weakly across it. A
    // request gone by then counts as cancelled, and a cancel during the hop is still seen.
    std::optional<QString> retryAfter;
    if (const auto response = request->response(); response && response->headers.contains("Retry-After"))
        retryAfter = QString::fromLatin1(response->header("Retry-After"));
    std::weak_ptr<HttpTask> weakRequest = request;
    const auto self = shared_from_this();
    MainThread::post([self, weakRequest, retryAfter, completion = std::move(completion)] {
        const auto request = weakRequest.lock();
        self->rateLimitStep(!request || request->isCancelled(), retryAfter, completion);
    });
}

// Splits the finished wait at m_cooldownUntil. A wait from 5 to 17 with the pause ending at 15
// adds 10 seconds to the cool-down total and 2 to pacing. The zero bounds drop a part that does
// not exist, and the reset prevents double counting.
void NdgrRequestThrottle::closeWaitInterval(double now)
{
    if (!m_waitStartedAt)
        return;
    const double startedAt = *m_waitStartedAt;
    m_pacingWait += std::max(0.0, now - std::max(m_cooldownUntil, startedAt));
    m_cooldownWait += std::max(0.0, std::min(m_cooldownUntil, now) - startedAt);
    m_waitStartedAt.reset();
}

void NdgrRequestThrottle::pump()
{
    // A released request may drop the last owner of the throttle.
    const auto self = weak_from_this().lock();
    // Each pass releases at most one request and reads the clock afresh. With an interval of 0 the
    // whole queue drains in one call.
    for (;;) {
        const double now = m_scheduler->now();
        closeWaitInterval(now);
        m_wakeup.cancel();
        if (m_stoppedError || m_pending.empty())
            return;

        // The later limit rules: with the next start due at 12, a pause until 15 and the clock at
        // 11, the wait is 4 seconds.
        const double wait = std::max(m_nextRequestAt, m_cooldownUntil) - now;
        if (wait > 0) {
            m_waitStartedAt = now;
            scheduleWakeup(wait);
            return;
        }
        if (m_isCoolingDown) {
            m_isCoolingDown = false;
            report(QStringLiteral("NDGR HTTP 429: 待機終了、同じ取得位置からHTTP再試行（視聴用WSを維持）, 取得間隔=")
                   + shortest(m_interval) + QStringLiteral("秒"));
        }
        // The entry leaves the queue and the next start is fixed before the completion runs,
        // because the completion may re-enter pump through adapt. Otherwise the nested call could
        // release the same request twice or ignore the interval.
        Held held = std::move(m_pending.front());
        m_pending.pop_front();
        ++m_sentRequests;
        m_nextRequestAt = now + m_interval;
        held.completion(AdaptResult::success(std::move(held.request)));
    }
}

void NdgrRequestThrottle::scheduleWakeup(double seconds)
{
    std::weak_ptr<NdgrRequestThrottle> weak = weak_from_this();
    m_wakeup = m_scheduler->schedule(seconds, [weak] {
        if (auto throttle = weak.lock())
            throttle->pump();
    });
}

void NdgrRequestThrottle::rateLimitStep(bool requestCancelled, const std::optional<QString> &retryAfterHeader,
                                        const RetryCompletion &completion)
{
    if (m_stoppedError) {
        completion(RetryDecision::doNotRetryWithError(m_stoppedError));
        return;
    }
    // A cancelled request must neither start a pause nor use up a step delay.
    if (requestCancelled) {
        completion(RetryDecision::doNotRetry());
        return;
    }
    const auto self = weak_from_this().lock();
    const double now = m_scheduler->now();
    // The running wait is booked before the pause end moves, since the split depends on the old
    // end.
    closeWaitInterval(now);
    m_stableSince.reset();
    m_successfulResponses = 0;

    // An absent or unreadable header counts as 0, which leaves the step delay to decide.
    const double retryAfter = parseRetryAfter(retryAfterHeader, m_wallClock()).value_or(0);
    const int allowed = int(m_policy.retryDelays.size());
    if (retryAfter > m_policy.maximumServerWait) {
        giveUp(QStringLiteral("NDGR HTTP 429: Retry-After=") + shortest(retryAfter)
                   + QStringLiteral("秒が待機上限を超過、取得を中止"),
               Failure::serverWaitTooLong(), completion);
        return;
    }
    if (now < m_cooldownUntil) {
        // Another request hit the limit during the same pause: only a later
        // end moves the pause, nothing more is counted.
        m_cooldownUntil = std::max(m_cooldownUntil, now + retryAfter);
        m_isCoolingDown = true;
    } else {
        // The count is never lowered, so the delays are an allowance for the throttle's whole
        // life: with four of them, a fifth separate pause ends the connection. The check also
        // keeps the index below in range.
        if (m_cooldownCount >= allowed) {
            giveUp(QStringLiteral("NDGR HTTP 429: 待機再試行上限") + QString::number(m_cooldownCount)
                       + QStringLiteral("回、取得を中止（接続全体の再試行なし）"),
                   Failure::rateLimitExhausted(), completion);
            return;
        }
        const double delay = m_policy.retryDelays.at(m_cooldownCount);
        ++m_cooldownCount;
        // The longer wait wins: at a first step delay of 10, a Retry-After of 25 pauses for 25
        // seconds, one of 3 for 10.
        m_cooldownUntil = now + std::max(retryAfter, delay);
        // Doubling 0 would stay 0, hence the floor: from 0 the interval goes to 0.01, 0.02, 0.04
        // and so on, up to 1 second.
        m_interval = std::min(std::max(2 * m_interval, 0.01), 1.0);
        m_isCoolingDown = true;
        if (m_onWait)
            m_onWait();
    }
    report(QStringLiteral("NDGR HTTP 429: 取得を一時停止、待機=") + fixed(m_cooldownUntil - now, 1)
           + QStringLiteral("秒, 待機回数=") + QString::number(m_cooldownCount) + QLatin1Char('/')
           + QString::number(allowed) + QStringLiteral(", Retry-After秒=") + shortest(retryAfter)
           + QStringLiteral(", 再開後の取得間隔=") + shortest(m_interval) + QStringLiteral("秒"));
    // Moves the wake-up of the held requests to the new pause end. The retry answer carries no
    // delay of its own, because the new attempt is held in adapt.
    pump();
    completion(RetryDecision::retry());
}

// Stopping comes first, so the queued requests have failed and new ones are refused before this
// request gets the same error.
void NdgrRequestThrottle::giveUp(const QString &line, const ErrorPtr &failure, const RetryCompletion &completion)
{
    report(line);
    stop(failure);
    completion(RetryDecision::doNotRetryWithError(failure));
}

void NdgrRequestThrottle::noteResult(bool success)
{
    MainThread::require("NdgrRequestThrottle::noteResult");
    if (m_stoppedError)
        return;
    const double now = m_scheduler->now();
    // Answers during a pause belong to requests sent before it, so they say nothing about the new
    // pace. The flag stays set after the pause until pump releases a request.
    if (!success || m_isCoolingDown || now < m_cooldownUntil) {
        m_stableSince.reset();
        m_successfulResponses = 0;
        return;
    }
    if (m_interval <= m_policy.interval)
        return;
    if (!m_stableSince)
        m_stableSince = now;
    ++m_successfulResponses;
    const double stable = now - *m_stableSince;
    // Both conditions must hold: by default 100 successes within 10 seconds are not enough,
    // because the run must also last 30 seconds.
    if (stable < m_policy.stableDuration || m_successfulResponses < m_policy.stableResponseCount)
        return;

    const double old = m_interval;
    // Halving alone would never reach 0, so the step below 0.01 goes straight there: 0.04, 0.02,
    // 0.01, 0. The policy's interval remains the lower bound.
    const double half = m_interval <= 0.01 ? 0.0 : m_interval * 0.5;
    m_interval = std::max(m_policy.interval, half);
    // The next start was planned with the old interval. Going from 0.04 to 0.02 brings it 0.02
    // seconds closer, and pump below re-arms the wake-up to match.
    m_nextRequestAt -= old - m_interval;
    report(QStringLiteral("NDGR取得速度を回復: 取得間隔=") + shortest(old) + QStringLiteral("→")
           + shortest(m_interval) + QStringLiteral("秒, 安定時間=") + fixed(stable, 3)
           + QStringLiteral("秒, 成功応答=") + QString::number(m_successfulResponses)
           + QStringLiteral("件, 待機回数=") + QString::number(m_cooldownCount) + QLatin1Char('/')
           + QString::number(m_policy.retryDelays.size()) + QStringLiteral("（上限は維持）"));
    // Each further halving needs a full new run.
    m_stableSince.reset();
    m_successfulResponses = 0;
    pump();
}

void NdgrRequestThrottle::logSummary(const QString &label)
{
    MainThread::require("NdgrRequestThrottle::logSummary");
    const double now = m_scheduler->now();
    const bool waiting = m_waitStartedAt.has_value();
    // Books the wait so far to bring the totals up to date, then restarts it from now so that the
    // rest is added later without overlap.
    closeWaitInterval(now);
    if (waiting)
        m_waitStartedAt = now;
    report(QStringLiteral("NDGR取得集計: ") + label + QStringLiteral(", 接続内経過=") + fixed(now - m_startedAt, 3)
           + QStringLiteral("秒, HTTP送信許可=") + QString::number(m_sentRequests)
           + QStringLiteral("件（再試行含む）, 速度制限待機=") + fixed(m_pacingWait, 3)
           + QStringLiteral("秒, 429待機=") + fixed(m_cooldownWait, 3) + QStringLiteral("秒, 待機回数=")
           + QString::number(m_cooldownCount) + QStringLiteral(", 取得間隔=") + shortest(m_interval)
           + QStringLiteral("秒"));
}

void NdgrRequestThrottle::stop(const ErrorPtr &error)
{
    MainThread::require("NdgrRequestThrottle::stop");
    // The first error stays; later calls change nothing.
    if (m_stoppedError)
        return;
    const auto self = weak_from_this().lock();
    logSummary(QStringLiteral("取得停止"));
    m_waitStartedAt.reset();
    // Set before the completions run, so one that sends a new request is refused instead of
    // queued. The swap keeps such calls from changing the queue during the loop.
    m_stoppedError = error;
    m_wakeup.cancel();
    std::deque<Held> held;
    held.swap(m_pending);
    if (!held.empty())
        report(QStringLiteral("NDGR取得待機を取り消す: ") + QString::number(held.size()) + QStringLiteral("件"));
    for (const Held &request : held)
        request.completion(AdaptResult::failure(error));
}

namespace {

std::optional<QDateTime> parseHttpDate(const QString &text)
{
    // "EEE, dd MMM yyyy HH:mm:ss zzz" read as an English, GMT-based date;
    // a weekday that does not match the date makes it unreadable.
    static const QRegularExpression pattern(
        QStringLiteral("^([A-Za-z]{3}), ([0-9]{1,2}) ([A-Za-z]{3}) ([0-9]{4}) ([0-9]{2}):([0-9]{2}):([0-9]{2}) "
                       "(GMT|UTC|UT)(?:([+-])([0-9]{1,2}):?([0-9]{2}))?$"),
        QRegularExpression::CaseInsensitiveOption);
    static const QStringList weekdays{QStringLiteral("mon"), QStringLiteral("tue"), QStringLiteral("wed"),
                                      QStringLiteral("thu"), QStringLiteral("fri"), QStringLiteral("sat"),
                                      QStringLiteral("sun")};
    static const QStringList months{QStringLiteral("jan"), QStringLiteral("feb"), QStringLiteral("mar"),
                                    QStringLiteral("apr"), QStringLiteral("may"), QStringLiteral("jun"),
                                    QStringLiteral("jul"), QStringLiteral("aug"), QStringLiteral("sep"),
                                    QStringLiteral("oct"), QStringLiteral("nov"), QStringLiteral("dec")};
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    // An unknown name gives index -1 and so 0 here. Valid weekdays run from Monday as 1, matching
    // QDate::dayOfWeek.
    const int weekday = int(weekdays.indexOf(match.captured(1).toLower())) + 1;
    const int month = int(months.indexOf(match.captured(3).toLower())) + 1;
    if (weekday < 1 || month < 1)
        return std::nullopt;
    const QDate date(match.captured(4).toInt(), month, match.captured(2).toInt());
    const QTime time(match.captured(5).toInt(), match.captured(6).toInt(), match.captured(7).toInt());
    if (!date.isValid() || !time.isValid() || date.dayOfWeek() != weekday)
        return std::nullopt;
    int offsetSeconds = 0;
    // An offset may follow the zone name: GMT+09:30 gives 34200 seconds, GMT-09:30 gives -34200.
    if (match.hasCaptured(9)) {
        const int hours = match.captured(10).toInt();
        const int minutes = match.captured(11).toInt();
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offsetSeconds = (hours * 3600 + minutes * 60) * (match.captured(9) == QLatin1String("-") ? -1 : 1);
    }
    return QDateTime(date, time, Qt::OffsetFromUTC, offsetSeconds);
}

} // namespace

std::optional<double> NdgrRequestThrottle::parseRetryAfter(const std::optional<QString> &header,
                                                           const QDateTime &reference)
{
    if (!header)
        return std::nullopt;
    const QString text = header->trimmed();
    bool isNumber = false;
    const double seconds = text.toDouble(&isNumber);
    if (isNumber && std::isfinite(seconds) && !(seconds < 0))
        return seconds;
    if (isNumber)
        return std::nullopt;
    const auto date = parseHttpDate(text);
    if (!date)
        return std::nullopt;
    // A date 90500 ms ahead gives 90.5 seconds; a past date gives 0.
    return std::max(0.0, double(reference.msecsTo(*date)) / 1000.0);
}
