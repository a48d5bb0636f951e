#pragma once

#include "Infrastructures/TimeSource.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

// The gate through which every HTTP request of one comment-stream connection
// passes. It lets held requests go one at a time in arrival order, never two
// starts closer than the current interval; an HTTP 429 pauses all of them
// until the server's Retry-After or the next step delay has passed and
// doubles the interval, and too many pauses or too long a wait end the
// connection. A long enough run of successes halves the interval again.
// Main thread only.
class NdgrRequestThrottle : public std::enable_shared_from_this<NdgrRequestThrottle>
{
public:
    struct Policy {
        double interval = 0.0;
        QList<double> retryDelays{10, 20, 40, 80};
        double maximumServerWait = 300.0;
        double stableDuration = 30.0;
        int stableResponseCount = 100;
    };

    enum class Failure { rateLimitExhausted, serverWaitTooLong };

    using Error = std::exception_ptr;
    using Report = std::function<void(const QString &)>;
    using OnWait = std::function<void()>;
    // Lets one held request go (no error) or ends it with the throttle's error.
    using Release = std::function<void(const Error &error)>;

    enum class RetryAction { retryNow, doNotRetry, doNotRetryWithError };
    struct RetryAnswer {
        RetryAction action;
        Error error;
    };
    using RetryCompletion = std::function<void(const RetryAnswer &)>;

    static std::shared_ptr<NdgrRequestThrottle> create(Policy policy, Report report, OnWait onWait,
                                                       TimeSource &time = TimeSource::system());
    ~NdgrRequestThrottle();

    // Holds a request until pacing and cool-downs let it go.
    void adapt(Release release);

    // The rate-limit step for a request answered with HTTP 429, with its
    // "Retry-After" header (absent when there was none).
    void rateLimitStep(bool requestCancelled, const std::optional<QString> &retryAfter,
                       const RetryCompletion &completion);

    void noteResult(bool success);
    void logSummary(const QString &label);
    void stop(const Error &error);

    // Seconds to wait by a "Retry-After" value (delay seconds or an HTTP
    // date, compared with `reference`); nothing when absent or unreadable.
    static std::optional<double> parseRetryAfter(const std::optional<QString> &header,
                                                 const QDateTime &reference);

    const Policy &policy() const { return m_policy; }
    double interval() const { return m_interval; }
    int cooldownCount() const { return m_cooldownCount; }
    int sentRequests() const { return m_sentRequests; }
    int pendingCount() const { return int(m_pending.size()); }
    bool isCoolingDown() const { return m_isCoolingDown; }
    double cooldownUntil() const { return m_cooldownUntil; }
    bool isStopped() const { return bool(m_stoppedError); }
    const Error &stoppedError() const { return m_stoppedError; }

private:
    NdgrRequestThrottle(Policy policy, Report report, OnWait onWait, TimeSource &time);

    void pump();
    void closeWaitInterval(double now);
    void scheduleWakeup(double seconds);
    void giveUp(const QString &line, Failure failure, const RetryCompletion &completion);
    void report(const QString &line) const;

    const Policy m_policy;
    const Report m_report;
    const OnWait m_onWait;
    TimeSource &m_time;
    std::deque<Release> m_pending;
    std::unique_ptr<TimeSource::Work> m_wakeup;
    double m_nextRequestAt = 0;
    double m_cooldownUntil = 0;
    double m_interval;
    int m_cooldownCount = 0;
    Error m_stoppedError;
    bool m_isCoolingDown = false;
    std::optional<double> m_stableSince;
    int m_successfulResponses = 0;
    double m_startedAt;
    int m_sentRequests = 0;
    std::optional<double> m_waitStartedAt;
    double m_pacingWait = 0;
    double m_cooldownWait = 0;
};
