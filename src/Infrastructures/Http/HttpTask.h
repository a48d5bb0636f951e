#pragma once

#include "HttpInterceptor.h"
#include "HttpRequest.h"
#include "HttpResponse.h"
#include "HttpSessionTask.h"
#include "HttpTaskMetrics.h"

#include <QList>
#include <functional>
#include <memory>
#include <optional>

class HttpSession;

// How a request ended: the last response (if any), the whole body for plain
// requests, the error (null on success) and the last transfer's timing.
struct HttpCompletion
{
    HttpRequest request;                 // as last sent (after adaptation)
    std::optional<HttpResponse> response;
    QByteArray data;                     // plain requests only
    ErrorPtr error;
    std::optional<HttpTaskMetrics> metrics;

    bool succeeded() const { return !error; }
    // The body as text in the response's charset (ISO 8859-1 when it names none).
    QString text() const { return decodeHttpText(data, response ? &*response : nullptr); }
};

// One request through a session, with all its attempts. Made by HttpSession;
// set the handlers before the request starts (it starts on the next turn of
// the event loop, or when resumed for sessions that do not start requests by
// themselves). Every handler is called on the main thread, never from inside
// a call the caller made (resume, cancel), and none after the completion.
class HttpTask : public std::enable_shared_from_this<HttpTask>
{
public:
    enum class Kind { data, stream };
    enum class ResponseDisposition { allow, cancel };

    using StreamHandler = std::function<void(const QByteArray &)>;
    using CompletionHandler = std::function<void(const HttpCompletion &)>;
    using ResponseHandler = std::function<ResponseDisposition(const HttpResponse &)>;
    using TaskCreatedHandler = std::function<void(const std::shared_ptr<HttpSessionTask> &)>;

    // Each piece of the body as it arrives (stream requests; for plain
    // requests too, when set). Bodies of refused statuses arrive as well.
    void onStream(StreamHandler handler) { m_streamHandler = std::move(handler); }
    void onComplete(CompletionHandler handler) { m_completionHandler = std::move(handler); }
    // Each response that is not a followed redirect; answering cancel ends
    // the current transfer (as -999, which may still be retried).
    void onHttpResponse(ResponseHandler handler) { m_responseHandler = std::move(handler); }
    // Each transfer created for the request: the first and every retry.
    void onSessionTaskCreated(TaskCreatedHandler handler) { m_taskCreatedHandler = std::move(handler); }

    // Status validation (200-299) is on unless switched off here.
    void setValidatesStatus(bool validates) { m_validatesStatus = validates; }

    void resume();
    // Ends the request as explicitly cancelled; no retrier is asked.
    void cancel();

    quint64 identifier() const { return m_identifier; }
    Kind kind() const { return m_kind; }
    const HttpRequest &request() const { return m_request; }
    // The request as last handed to a transfer (after adaptation).
    std::optional<HttpRequest> currentRequest() const { return m_currentRequest; }
    int retryCount() const { return m_retryCount; }
    bool isCancelled() const { return m_cancelled; }
    bool isFinished() const { return m_state == State::finished; }
    std::shared_ptr<HttpSessionTask> currentTask() const;
    const QList<std::shared_ptr<HttpSessionTask>> &tasks() const { return m_tasks; }
    std::optional<HttpResponse> response() const { return m_response; }
    ErrorPtr error() const { return m_error; }

    // A curl command line of the request as it would go out, for debug logs.
    QString curlDescription() const;

    // Made by HttpSession only.
    HttpTask(quint64 identifier, Kind kind, HttpRequest request, std::shared_ptr<HttpSession> session,
             std::shared_ptr<HttpRequestInterceptor> interceptor);
    ~HttpTask();

    // The session ends the request for good (cancel-all, session gone).
    void finishFromSession(ErrorPtr error);

private:
    enum class State { initialized, adapting, running, retrying, finished };

    void startAttempt();
    void adaptThrough(qsizetype index, HttpRequest request, quint64 attempt);
    void startTransfer(HttpRequest request);
    bool onTransferResponse(const HttpResponse &response);
    void onTransferData(const QByteArray &piece);
    void onTransferFinished(ErrorPtr error);
    void askRetriers(qsizetype index, ErrorPtr error, quint64 attempt);
    void applyRetryDecision(const RetryDecision &decision, ErrorPtr error, quint64 attempt);
    void finish(ErrorPtr error);
    void finishLater(ErrorPtr error);
    QList<HttpRequestInterceptor *> adapters() const;
    QList<HttpRequestInterceptor *> retriers() const;

    quint64 m_identifier;
    Kind m_kind;
    HttpRequest m_request;
    std::shared_ptr<HttpSession> m_session;  // held while the request runs
    std::weak_ptr<HttpSession> m_weakSession;
    std::shared_ptr<HttpRequestInterceptor> m_interceptor;

    State m_state = State::initialized;
    bool m_cancelled = false;
    bool m_validatesStatus = true;
    int m_retryCount = 0;
    quint64 m_attempt = 0; // bumps on every attempt so late answers of old ones are ignored
    std::optional<HttpRequest> m_currentRequest;
    QList<std::shared_ptr<HttpSessionTask>> m_tasks;
    std::optional<HttpResponse> m_response;
    QByteArray m_data;
    ErrorPtr m_error;
    ScheduledWork m_delayedWork;

    StreamHandler m_streamHandler;
    CompletionHandler m_completionHandler;
    ResponseHandler m_responseHandler;
    TaskCreatedHandler m_taskCreatedHandler;
};
