/*
 * Supplies the pass-through answers of an interceptor and lets a pair of optional functions
 * override either one, falling back to those answers when a function is empty.
 */
#include "HttpInterceptor.h"

void HttpRequestInterceptor::adapt(const HttpRequest &request, HttpSession &, AdaptCompletion completion)
{
    // Answers before adapt() returns, so a caller must be ready for its completion to run inside
    // the call.
    completion(AdaptResult::success(request));
}

void HttpRequestInterceptor::retry(const std::shared_ptr<HttpTask> &, HttpSession &, const ErrorPtr &,
                                   RetryCompletion completion)
{
    completion(RetryDecision::doNotRetry());
}

void HttpFunctionInterceptor::adapt(const HttpRequest &request, HttpSession &session, AdaptCompletion completion)
{
    // The completion moves into whichever branch runs, which then alone has to answer it.
    if (m_adapt)
        m_adapt(request, session, std::move(completion));
    else
        HttpRequestInterceptor::adapt(request, session, std::move(completion));
}

void HttpFunctionInterceptor::retry(const std::shared_ptr<HttpTask> &task, HttpSession &session,
                                    const ErrorPtr &error, RetryCompletion completion)
{
    if (m_retry)
        m_retry(task, session, error, std::move(completion));
    else
        HttpRequestInterceptor::retry(task, session, error, std::move(completion));
}
