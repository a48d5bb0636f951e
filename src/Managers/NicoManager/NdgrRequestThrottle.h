#pragma once

#include "Infrastructures/AppError.h"
#include "Infrastructures/Async/Scheduler.h"
#include "Infrastructures/Http/HttpInterceptor.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

// The gate through which every HTTP request of one comment-stream connection
// passes. It lets held requests go one at a time in arrival order, never two
// starts closer than the current interval; an HTTP 429 pauses all of them
// until the server's Retry-After or the next step delay has passed and
// doubles the interval, and too many pauses or too long a wait end the
// connection. A long enough run of successes halves the interval again.
//
// Installed as the request interceptor of every HTTP session of the
// connection: its adapter hook holds each attempt, its retrier hook never
// retries; HTTP 429 reaches it through the per-request retrier
// (handleRateLimit). Its own state lives on the main thread only.
class NdgrRequestThrottle : public HttpRequestInterceptor,
                            public std::enable_shared_from_this<NdgrRequestThrottle>
{
public:
    struct Policy {
        double interval = 0.0;
        QList<double> retryDelays{10, 20, 40, 80};
        double maximumServerWait = 300.0;
        double stableDuration = 30.0;
        int stableResponseCount = 100;
    };

    // The throttle's own errors: they end a connection after the HTTP 429
    // limits, riding inside the HTTP client's adaptation and retry failures.
    class Failure : public AppError
    {
    public:
        enum class Case { rateLimitExhausted, serverWaitTooLong };

        static ErrorPtr rateLimitExhausted();
        static ErrorPtr serverWaitTooLong();
        static bool is(const ErrorPtr &error, Case which);

        explicit Failure(Case which) : m_case(which) {}
        Case which() const { return m_case; }
        QString domain() const override { return QStringLiteral("Mivolta.NdgrRequestThrottle.Failure"); }
        int code() const override { return int(m_case); }
        QString description() const override;

    private:
        Case m_case;
    };

    using WallClock = std::function<QDateTime()>;
    using Report = std::function<void(const QString &)>;
    using OnWait = std::function<void()>;

    // `scheduler` gives the uptime and the wake-ups, `wallClock` the date
    // that HTTP-date Retry-After values are compared with.
    static std::shared_ptr<NdgrRequestThrottle> create(Policy policy, Report report, OnWait onWait,
                                                       std::shared_ptr<Scheduler> scheduler = Scheduler::main(),
                                                       WallClock wallClock = {});
    ~NdgrRequestThrottle() override;

    // The HTTP client's hooks, asked for every attempt of every request of
    // the connection's sessions.
    void adapt(const HttpRequest &request, HttpSession &session, AdaptCompletion completion) override;
    void retry(const std::shared_ptr<HttpTask> &task, HttpSession &session, const ErrorPtr &error,
               RetryCompletion completion) override;

    // Holds a request until pacing and cool-downs let it go; it is handed
    // back unchanged.
    void adapt(const HttpRequest &request, AdaptCompletion completion);

    // Called by the per-request retrier for a request answered with HTTP 429.
    void handleRateLimit(const std::shared_ptr<HttpTask> &request, RetryCompletion completion);

    // The rate-limit step itself, with the request's cancelled state and its
    // "Retry-After" header (absent when there was none).
    void rateLimitStep(bool requestCancelled, const std::optional<QString> &retryAfter,
                       const RetryCompletion &completion);

    void noteResult(bool success);
    void logSummary(const QString &label);
    void stop(const ErrorPtr &error);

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
    const ErrorPtr &stoppedError() const { return m_stoppedError; }

private:
    NdgrRequestThrottle(Policy policy, Report report, OnWait onWait, std::shared_ptr<Scheduler> scheduler,
                        WallClock wallClock);

    void pump();
    void closeWaitInterval(double now);
    void scheduleWakeup(double seconds);
    void giveUp(const QString &line, const ErrorPtr &failure, const RetryCompletion &completion);
    void report(const QString &line) const;

    const Policy m_policy;
    const Report m_report;
    const OnWait m_onWait;
    const std::shared_ptr<Scheduler> m_scheduler;
    const WallClock m_wallClock;
    struct Held {
        HttpRequest request;
        AdaptCompletion completion;
    };
    std::deque<Held> m_pending;
    ScheduledWork m_wakeup;
    double m_nextRequestAt = 0;
    double m_cooldownUntil = 0;
    double m_interval;
    int m_cooldownCount = 0;
    ErrorPtr m_stoppedError;
    bool m_isCoolingDown = false;
    std::optional<double> m_stableSince;
    int m_successfulResponses = 0;
    double m_startedAt;
    int m_sentRequests = 0;
    std::optional<double> m_waitStartedAt;
    double m_pacingWait = 0;
    double m_cooldownWait = 0;
};
