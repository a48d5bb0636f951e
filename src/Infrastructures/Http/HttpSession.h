#pragma once

// The program's HTTP client: sessions over QNetworkAccessManager.
//
// Usage (main thread only):
//
//   auto config = HttpSessionConfiguration::defaultConfiguration();
//   config.headers.set("User-Agent", desktopBrowserUserAgentHeader());
//   auto session = HttpSession::create(config);            // one connection pool
//
//   // Plain request: the whole body, on the main thread.
//   auto task = session->request(HttpRequest::get(url));
//   task->onComplete([](const HttpCompletion &c) {
//       if (c.error) LOG_ERROR(c.error->description());    // HttpError inside
//       else use(c.data, c.text(), c.response->statusCode);
//   });
//
//   // Streamed GET: each body piece as it arrives, then the completion.
//   auto stream = session->streamRequest(HttpRequest::get(url), perRequestInterceptor);
//   stream->onSessionTaskCreated(...);                    // every transfer (retries too)
//   stream->onHttpResponse([](const HttpResponse &r) { return HttpTask::ResponseDisposition::allow; });
//   stream->onStream([](const QByteArray &piece) { ... });
//   stream->onComplete([](const HttpCompletion &c) { ... });
//   stream->resume();   // only needed when startRequestsImmediately is false
//
// Requests start on the next turn of the event loop (so handlers can be set
// after making them). Status 200-299 is required unless the task is told
// otherwise: a refused status ends the request with
// HttpError::responseValidationFailed carrying the status. Transfer failures
// end it with HttpError::sessionTaskFailed wrapping a URL-loading SystemError
// (UrlError codes: -1001 our own time-out, -1004 refused, -1005 lost, ...).
// A session interceptor and a per-request one may adapt each attempt and
// decide on retries (HttpInterceptor.h). Only http and https addresses are
// requested. Time-outs are the request's `timeoutInterval` (seconds without
// progress), measured with the session's Scheduler.
//
// Plain HTTP/1.1 (the loopback fakes speak it) allows Qt at most 6 connections
// per host and port in one network manager; a further request waits for one
// after its transfer has started, so its time-outs count the wait. A session
// whose configuration allows more parallel transfers spreads them over more
// managers (HttpConnectionPool), so that many never wait. A server that closes
// a connection before any byte of the answer makes Qt send the request once
// more by itself (not a retry of ours: retryCount() stays 0).
//
// Lifetime: a request keeps its session alive until it has finished. Call
// cancelAllRequests() or finishTasksAndInvalidate() to end a session's work.

#include "HttpConnectionPool.h"
#include "HttpInterceptor.h"
#include "HttpRequest.h"
#include "HttpSessionTask.h"
#include "HttpTask.h"

#include <QList>
#include <functional>
#include <memory>

class Scheduler;

struct HttpSessionConfiguration
{
    // Sent with every request unless the request sets the same field.
    HttpHeaders headers;
    // false: requests wait for HttpTask::resume().
    bool startRequestsImmediately = true;
    HttpRedirectPolicy redirectPolicy = HttpRedirectPolicy::follow;
    int maximumRedirects = 16;
    // At least this many transfers run at once without one waiting for a free
    // connection (see HttpConnectionPool).
    int parallelTransfers = HttpConnectionPool::transfersPerManager;
    // Clock and timers for time-outs and retry delays; null: the main loop's.
    std::shared_ptr<Scheduler> scheduler;

    // The client's own defaults: a "User-Agent" naming the program and its version.
    static HttpSessionConfiguration defaultConfiguration();
};

class HttpSession : public std::enable_shared_from_this<HttpSession>
{
public:
    static std::shared_ptr<HttpSession> create(HttpSessionConfiguration configuration = HttpSessionConfiguration::defaultConfiguration(),
                                               std::shared_ptr<HttpRequestInterceptor> interceptor = {});

    // The program-wide session with the default configuration.
    static std::shared_ptr<HttpSession> shared();

    ~HttpSession();
    HttpSession(const HttpSession &) = delete;
    HttpSession &operator=(const HttpSession &) = delete;

    // A request whose body is collected and handed over whole at completion.
    std::shared_ptr<HttpTask> request(HttpRequest request, std::shared_ptr<HttpRequestInterceptor> interceptor = {});
    // A request whose body is handed over piece by piece (HttpTask::onStream).
    std::shared_ptr<HttpTask> streamRequest(HttpRequest request,
                                            std::shared_ptr<HttpRequestInterceptor> interceptor = {});

    // Cancels every request of the session (each ends explicitly cancelled);
    // `completion` runs on the main thread afterwards.
    void cancelAllRequests(std::function<void()> completion = {});

    // Takes no new requests (they end with HttpError::sessionInvalidated),
    // lets the running ones finish, then releases the connection pool and
    // calls the handler set with onInvalidated().
    void finishTasksAndInvalidate();
    void onInvalidated(std::function<void()> handler) { m_invalidatedHandler = std::move(handler); }
    bool isInvalidating() const { return m_invalidating; }
    bool isInvalidated() const { return m_invalidated; }

    const HttpSessionConfiguration &configuration() const { return m_configuration; }
    const std::shared_ptr<HttpRequestInterceptor> &interceptor() const { return m_interceptor; }
    std::shared_ptr<Scheduler> scheduler() const;
    // Requests made and not yet finished.
    int activeRequestCount() const { return int(m_active.size()); }

    // For HttpTask; null once the session is invalidated.
    std::weak_ptr<HttpConnectionPool> connectionPool() const { return m_connectionPool; }
    void taskFinished(HttpTask *task);
    quint64 nextIdentifier() { return m_nextIdentifier++; }

private:
    HttpSession(HttpSessionConfiguration configuration, std::shared_ptr<HttpRequestInterceptor> interceptor);
    std::shared_ptr<HttpTask> makeTask(HttpTask::Kind kind, HttpRequest request,
                                       std::shared_ptr<HttpRequestInterceptor> interceptor);
    void invalidateIfIdle();
    void notifyCancelAllWaiters(const HttpTask *finished);

    HttpSessionConfiguration m_configuration;
    std::shared_ptr<HttpRequestInterceptor> m_interceptor;
    std::shared_ptr<HttpConnectionPool> m_connectionPool;
    QList<std::shared_ptr<HttpTask>> m_active;
    quint64 m_nextIdentifier = 1;
    bool m_invalidating = false;
    bool m_invalidated = false;
    std::function<void()> m_invalidatedHandler;
    struct CancelAllWaiter
    {
        QList<const HttpTask *> waitingFor;
        std::function<void()> completion;
    };
    QList<CancelAllWaiter> m_cancelAllWaiters;
};
