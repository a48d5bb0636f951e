#pragma once

#include "HttpRequest.h"
#include "Infrastructures/AppError.h"

#include <functional>
#include <memory>

class HttpSession;
class HttpTask;

// The answer of an adapter: the request to send, or the error that stops it.
struct AdaptResult
{
    HttpRequest request;
    ErrorPtr error;

    static AdaptResult success(HttpRequest request) { return {std::move(request), {}}; }
    static AdaptResult failure(ErrorPtr error) { return {{}, std::move(error)}; }
};

// The answer of a retrier after a failed attempt.
struct RetryDecision
{
    enum class Kind { retry, retryWithDelay, doNotRetry, doNotRetryWithError };

    Kind kind = Kind::doNotRetry;
    double delay = 0.0;   // seconds, retryWithDelay only
    ErrorPtr error;       // doNotRetryWithError only

    static RetryDecision retry() { return {Kind::retry, 0.0, {}}; }
    static RetryDecision retryAfter(double seconds) { return {Kind::retryWithDelay, seconds, {}}; }
    static RetryDecision doNotRetry() { return {Kind::doNotRetry, 0.0, {}}; }
    static RetryDecision doNotRetryWithError(ErrorPtr error) { return {Kind::doNotRetryWithError, 0.0, std::move(error)}; }

    bool retries() const { return kind == Kind::retry || kind == Kind::retryWithDelay; }
};

// Sees every request before each attempt starts (adapt) and every failed
// attempt (retry). A session has one, a request may add one: adapters run
// session first, then request; retriers are asked request first, then session,
// and the first answer other than "do not retry" stands.
//
// Both hooks are called on the main thread and may answer at once or later
// (for instance after holding a request back); the first answer counts, later
// ones and answers for a request that has ended meanwhile are ignored.
class HttpRequestInterceptor
{
public:
    using AdaptCompletion = std::function<void(AdaptResult)>;
    using RetryCompletion = std::function<void(RetryDecision)>;

    virtual ~HttpRequestInterceptor() = default;

    // Default: the request passes unchanged.
    virtual void adapt(const HttpRequest &request, HttpSession &session, AdaptCompletion completion);

    // Default: do not retry.
    virtual void retry(const std::shared_ptr<HttpTask> &task, HttpSession &session, const ErrorPtr &error,
                       RetryCompletion completion);
};

// An interceptor made of two functions, either of which may be empty (pass / do not retry).
class HttpFunctionInterceptor : public HttpRequestInterceptor
{
public:
    using AdaptFunction = std::function<void(const HttpRequest &, HttpSession &, AdaptCompletion)>;
    using RetryFunction =
        std::function<void(const std::shared_ptr<HttpTask> &, HttpSession &, const ErrorPtr &, RetryCompletion)>;

    HttpFunctionInterceptor(AdaptFunction adapt, RetryFunction retry)
        : m_adapt(std::move(adapt)), m_retry(std::move(retry))
    {
    }

    void adapt(const HttpRequest &request, HttpSession &session, AdaptCompletion completion) override;
    void retry(const std::shared_ptr<HttpTask> &task, HttpSession &session, const ErrorPtr &error,
               RetryCompletion completion) override;

private:
    AdaptFunction m_adapt;
    RetryFunction m_retry;
};
