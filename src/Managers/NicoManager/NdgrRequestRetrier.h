#pragma once

#include "Infrastructures/AppError.h"
#include "Infrastructures/Http/HttpInterceptor.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

class NdgrRequestThrottle;
class NdgrStreamTimeout;

// Decides what happens after a View or Segment request of the comment stream
// fails: a retry after a short, slightly random delay, a renewal of the HTTP
// session (time-outs), the throttle's cool-down (HTTP 429), or the failure
// stands. One retrier serves every request of one retrieval, renewed ones
// included, so its allowance spans the whole retrieval. It also writes the
// per-attempt measurement lines. Its state lives on the main thread.
class NdgrRequestRetrier : public HttpRequestInterceptor,
                           public std::enable_shared_from_this<NdgrRequestRetrier>
{
public:
    struct Policy {
        int maxRetries = 5;
        double initialDelay = 0.5;
        bool renewConnectionOnTimeout = true;
    };

    // The answer that a request must not be retried on its session: the
    // reader renews the session and starts again after `delay` seconds.
    class ConnectionRenewal : public AppError
    {
    public:
        explicit ConnectionRenewal(double delay) : m_delay(delay) {}
        static ErrorPtr make(double delay);
        double delay() const { return m_delay; }
        QString domain() const override { return QStringLiteral("Mivolta.NdgrRequestRetrier.ConnectionRenewal"); }
        int code() const override { return 0; }
        QString description() const override;

    private:
        double m_delay;
    };

    using Report = std::function<void(const QString &)>;
    // One random bit per retry picks the delay factor (0.5 or 1.5).
    using RandomBit = std::function<bool()>;

    static std::shared_ptr<NdgrRequestRetrier> create(Report report, std::shared_ptr<NdgrRequestThrottle> throttle,
                                                      std::shared_ptr<NdgrStreamTimeout> timeout, Policy policy,
                                                      RandomBit randomBit = {});

    // The HTTP client's retrier hook: the decision is taken on the main loop.
    void retry(const std::shared_ptr<HttpTask> &task, HttpSession &session, const ErrorPtr &error,
               RetryCompletion completion) override;

    // The decision for a failed request whose error has been mapped by the time-out.
    void decide(const std::shared_ptr<HttpTask> &request, const ErrorPtr &error, const RetryCompletion &completion);

    // The delay after which to start again on a new session, when the
    // request ended with a connection renewal.
    std::optional<double> renewalDelay(const std::shared_ptr<HttpTask> &request, const ErrorPtr &error);

    // A request ended without renewal; `streamError` is the reader's own.
    void noteCompletion(const std::shared_ptr<HttpTask> &request, const ErrorPtr &streamError, qint64 bytesReceived);

    void reportAttempt(const HttpTask &request, const ErrorPtr &error);
    QString retrySummary(int totalRetries) const;

    // Set by the reader before each request.
    void setTransportGeneration(int generation) { m_transportGeneration = generation; }
    void setReportsSuccessfulMetrics(bool reports) { m_reportsSuccessfulMetrics = reports; }

    const Policy &policy() const { return m_policy; }
    int networkRetries() const { return m_networkRetries; }
    int previousRequestRetries() const { return m_previousRequestRetries; }
    int transportGeneration() const { return m_transportGeneration; }
    bool reportsSuccessfulMetrics() const { return m_reportsSuccessfulMetrics; }

private:
    NdgrRequestRetrier(Report report, std::shared_ptr<NdgrRequestThrottle> throttle,
                       std::shared_ptr<NdgrStreamTimeout> timeout, Policy policy, RandomBit randomBit);

    double nextDelay(int previousRetries);
    void report(const QString &line) const;

    const Report m_report;
    const std::shared_ptr<NdgrRequestThrottle> m_throttle;
    const std::shared_ptr<NdgrStreamTimeout> m_timeout;
    const Policy m_policy;
    const RandomBit m_randomBit;
    int m_networkRetries = 0;
    int m_previousRequestRetries = 0;
    int m_transportGeneration = 1;
    bool m_reportsSuccessfulMetrics = false;
};
