#pragma once

#include "HttpConnectionPool.h"
#include "HttpRequest.h"
#include "HttpResponse.h"
#include "HttpTaskMetrics.h"
#include "Infrastructures/AppError.h"
#include "Infrastructures/Async/Scheduler.h"

#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

class QNetworkReply;

// Whether a request follows HTTP redirects. Credential fields
// (HttpHeaders::credentialFieldNames()) never follow a redirect to another
// origin, and a redirect may lead only to http or https.
enum class HttpRedirectPolicy {
    follow,      // follow up to the session's limit (the platform default)
    doNotFollow, // the 3xx response is the response
};

// One transfer of a request: a single attempt, with the redirects it follows.
// A retried request gets a new one. Cancelling it ends just this transfer (as
// the URL-loading "cancelled" error, -999), so the owner may still retry.
class HttpSessionTask : public std::enable_shared_from_this<HttpSessionTask>
{
public:
    struct Settings
    {
        HttpRedirectPolicy redirectPolicy = HttpRedirectPolicy::follow;
        int maximumRedirects = 16;
        std::shared_ptr<Scheduler> scheduler;
    };

    // What the owning request hears of the transfer. `response` answers
    // whether to go on reading the body.
    struct Listener
    {
        std::function<bool(const HttpResponse &)> response;
        std::function<void(const QByteArray &)> data;
        std::function<void(const ErrorPtr &)> finished; // null: the transfer completed
    };

    // Most body bytes Qt holds for a transfer before we take them: one read
    // of the body is never larger.
    static constexpr qint64 readBufferSize = 256 * 1024;

    HttpSessionTask(quint64 identifier, std::weak_ptr<HttpConnectionPool> pool, HttpRequest request,
                    Settings settings, Listener listener);
    ~HttpSessionTask();

    HttpSessionTask(const HttpSessionTask &) = delete;
    HttpSessionTask &operator=(const HttpSessionTask &) = delete;

    void start();
    void cancel();

    quint64 identifier() const { return m_identifier; }
    bool isRunning() const { return m_state == State::running; }
    bool isCompleted() const { return m_state == State::completed; }
    const HttpRequest &originalRequest() const { return m_request; }
    std::optional<HttpResponse> response() const { return m_response; }
    // Complete once the task has completed.
    const HttpTaskMetrics &metrics() const { return m_metrics; }

private:
    enum class State { suspended, running, completed };

    void send(const HttpRequest &request);
    void connectReply(QNetworkReply *reply);
    void onMetaData(QNetworkReply *reply);
    void onReadyRead(QNetworkReply *reply);
    bool passesBodyLimit(qsizetype pieceSize) const;
    void onFinished(QNetworkReply *reply);
    bool followRedirect(QNetworkReply *reply);
    void noteProgress();
    void armTimeout(double seconds);
    void onTimeoutCheck();
    // Drops the reply without letting it call back, then completes later.
    void abandon(ErrorPtr error);
    void complete(ErrorPtr error);
    void releaseReply();

    quint64 m_identifier;
    std::weak_ptr<HttpConnectionPool> m_pool;
    // Held from the start to the end of the transfer, redirects included.
    HttpConnectionPool::Slot m_slot;
    HttpRequest m_request;
    HttpRequest m_current;
    Settings m_settings;
    Listener m_listener;

    State m_state = State::suspended;
    QPointer<QNetworkReply> m_reply;
    bool m_replyIsRedirect = false;
    bool m_responseDelivered = false;
    qint64 m_bodyBytes = 0; // of the current reply
    std::optional<HttpResponse> m_response;
    HttpTaskMetrics m_metrics;
    double m_lastProgressAt = 0.0;
    ScheduledWork m_timeout;
    bool m_completionPosted = false;
};
