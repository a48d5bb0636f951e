/*
 * Carries one HTTP transfer from start through its redirects to a single completion, reporting to
 * the listener on the way. send() opens a reply for each hop, and the reply's signals drive
 * onMetaData(), onReadyRead() and onFinished(). m_reply marks the live reply: clearing it is how a
 * hop is ended, and handlers compare against it. A transfer that runs out ends in complete()
 * directly, while cancels, time-outs and body limits go through abandon(), which posts complete()
 * to a later turn. The task must be owned by a shared_ptr, as its callbacks hold weak references
 * to it.
 */
#include "HttpSessionTask.h"

#include "HttpError.h"
#include "HttpNetworkErrors.h"
#include "Extensions/NumberText.h"
#include "Infrastructures/Logger.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
        && a.port(a.scheme() == QLatin1String("https") ? 443 : 80)
        == b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}

bool isRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// A reply without a status yields 0; onMetaData() checks that the attribute is there before
// calling this.
HttpResponse responseOf(QNetworkReply *reply)
{
    HttpResponse response;
    response.url = reply->url();
    response.statusCode = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    for (const auto &[name, value] : reply->rawHeaderPairs())
        response.headers.add(name, value);
    return response;
}

QNetworkRequest networkRequestOf(const HttpRequest &request)
{
    QNetworkRequest networkRequest(request.url);
    for (const auto &[name, value] : request.headers.fields())
        networkRequest.setRawHeader(name, value);
    // Redirects are followed here, so credentials can be kept to their origin.
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // QNAM's own transfer time-out ends a reply as a cancel; ours reports a time-out.
    networkRequest.setTransferTimeout(0);
    return networkRequest;
}

} // namespace

HttpSessionTask::HttpSessionTask(quint64 identifier, std::weak_ptr<HttpConnectionPool> pool, HttpRequest request,
                                 Settings settings, Listener listener)
    : m_identifier(identifier),
      m_pool(std::move(pool)),
      m_request(std::move(request)),
      m_current(m_request),
      m_settings(std::move(settings)),
      m_listener(std::move(listener))
{
    if (!m_settings.scheduler)
        m_settings.scheduler = Scheduler::main();
}

// Ends the transfer without calling the listener. A completion already posted by abandon() is lost
// too, as it holds only a weak reference, so the owner must keep the task until it has finished.
HttpSessionTask::~HttpSessionTask()
{
    releaseReply();
}

void HttpSessionTask::start()
{
    if (m_state != State::suspended)
        return;
    m_state = State::running;
    m_metrics.taskStart = m_settings.scheduler->now();
    // The slot is taken once and kept across redirects, so every hop goes through the same
    // manager.
    if (const auto pool = m_pool.lock())
        m_slot = pool->acquire();
    send(m_request);
}

void HttpSessionTask::cancel()
{
    if (m_state == State::completed)
        return;
    // A task cancelled before it started leaves the suspended state here, so a later start() does
    // nothing.
    m_state = State::running;
    abandon(HttpError::sessionTaskFailed(UrlError::make(UrlError::cancelled, QStringLiteral("cancelled"))));
}

void HttpSessionTask::send(const HttpRequest &request)
{
    QNetworkAccessManager *manager = m_slot.manager();
    // Without a manager the task still reports an end, on a later turn and not from inside
    // start().
    if (!manager) {
        abandon(HttpError::sessionInvalidated());
        return;
    }
    // These fields belong to one hop. The body count starts again at 0, so a redirect's body takes
    // nothing from the limit of the answer that follows it.
    m_current = request;
    m_replyIsRedirect = false;
    m_responseDelivered = false;
    m_bodyBytes = 0;

    HttpTaskMetrics::Transaction transaction;
    transaction.requestStart = m_settings.scheduler->now();
    m_metrics.transactions.append(transaction);

    const QNetworkRequest networkRequest = networkRequestOf(request);
    QNetworkReply *reply = nullptr;
    if (request.method == "GET" && request.body.isEmpty())
        reply = manager->get(networkRequest);
    else
        reply = manager->sendCustomRequest(networkRequest, request.method, request.body);
    // Qt's HTTP thread reads on while readyRead waits behind a backlog of
    // its own events; without a bound its buffer grows past any body limit
    // before the limit is ever checked.
    reply->setReadBufferSize(readBufferSize);
    m_reply = reply;
    connectReply(reply);
    noteProgress();
    armTimeout(request.timeoutInterval);
}

void HttpSessionTask::connectReply(QNetworkReply *reply)
{
    // Handlers hold the task weakly, so an open connection does not keep it alive, and they ignore
    // a reply that is no longer m_reply.
    const std::weak_ptr<HttpSessionTask> weak = weak_from_this();
    const auto bind = [weak, reply](void (HttpSessionTask::*method)(QNetworkReply *)) {
        return [weak, reply, method] {
            if (const auto self = weak.lock(); self && self->m_reply == reply)
                (self.get()->*method)(reply);
        };
    };
    // The reply is both sender and context of each connection. releaseReply() relies on this to
    // drop them all with one disconnect.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, bind(&HttpSessionTask::onMetaData));
    QObject::connect(reply, &QNetworkReply::readyRead, reply, bind(&HttpSessionTask::onReadyRead));
    QObject::connect(reply, &QNetworkReply::finished, reply, bind(&HttpSessionTask::onFinished));
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [weak] {
        if (const auto self = weak.lock())
            self->noteProgress();
    });
    // The one step of sending that Qt reports: the request has gone out.
    QObject::connect(reply, &QNetworkReply::requestSent, reply, [weak, reply] {
        if (const auto self = weak.lock(); self && self->m_reply == reply && !self->m_metrics.transactions.isEmpty()) {
            auto &transaction = self->m_metrics.transactions.last();
            // Only the first report counts, since Qt can send a request again by itself.
            if (!transaction.requestEnd)
                transaction.requestEnd = self->m_settings.scheduler->now();
        }
    });
}

void HttpSessionTask::onMetaData(QNetworkReply *reply)
{
    noteProgress();
    // The signal can come more than once, and before a status is known. The response is taken
    // once, at the first signal that has a status.
    if (m_responseDelivered || !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        return;
    m_responseDelivered = true;
    HttpResponse response = responseOf(reply);
    auto &transaction = m_metrics.transactions.last();
    transaction.responseStart = m_settings.scheduler->now();
    transaction.statusCode = response.statusCode;
    transaction.fromCache = reply->attribute(QNetworkRequest::SourceIsFromCacheAttribute).toBool();
    transaction.networkProtocolName = reply->attribute(QNetworkRequest::Http2WasUsedAttribute).toBool()
        ? QStringLiteral("h2")
        : QStringLiteral("http/1.1");

    // Followed redirects are hidden from the listener. One without a Location cannot be followed
    // and is delivered as an ordinary response, as is every redirect under another policy.
    if (m_settings.redirectPolicy == HttpRedirectPolicy::follow && isRedirectStatus(response.statusCode)
        && !response.header("Location").isEmpty()) {
        m_replyIsRedirect = true;
        return;
    }
    m_response = response;
    if (m_listener.response && !m_listener.response(response))
        cancel();
}

void HttpSessionTask::onReadyRead(QNetworkReply *reply)
{
    noteProgress();
    const QByteArray piece = reply->readAll();
    if (piece.isEmpty())
        return;
    // Counted before anything is kept: a peer that never stops sending is
    // stopped within one read of the limit, whatever the body is for.
    if (passesBodyLimit(piece.size())) {
        LOG_ERROR(QStringLiteral("The answer of ")
                  + m_current.url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment)
                  + QStringLiteral(" passed its limit of ") + NumberText::byteCountText(m_current.maximumBodySize)
                  + QStringLiteral("; the transfer stops."));
        abandon(HttpError::bodyTooLarge(m_current.maximumBodySize));
        return;
    }
    m_bodyBytes += piece.size();
    // The body of a followed redirect counts towards the limit but is dropped, so the listener
    // gets only the final answer's bytes.
    if (m_replyIsRedirect || !m_responseDelivered)
        return;
    if (m_listener.data)
        m_listener.data(piece);
}

void HttpSessionTask::onFinished(QNetworkReply *reply)
{
    // Bytes may still be buffered when the reply finishes; they must reach the listener before its
    // completion. Reading them can also pass the body limit, which clears m_reply just as a cancel
    // does.
    if (reply->bytesAvailable() > 0)
        onReadyRead(reply);
    if (m_reply != reply)
        return; // the listener cancelled us while reading the rest
    m_metrics.transactions.last().responseEnd = m_settings.scheduler->now();

    const QNetworkReply::NetworkError networkError = reply->error();
    // Qt reports a 404 as a network error. Once the response has been delivered, that counts as a
    // completed transfer here, and judging the status is left to the listener's side.
    const bool transferFailed = networkError != QNetworkReply::NoError
        && !(m_responseDelivered && isHttpStatusError(networkError));
    if (transferFailed) {
        const ErrorPtr systemError = UrlError::make(urlErrorCode(networkError), reply->errorString());
        releaseReply();
        complete(HttpError::sessionTaskFailed(systemError));
        return;
    }
    if (m_replyIsRedirect) {
        if (followRedirect(reply))
            return;
        releaseReply();
        return;
    }
    releaseReply();
    complete({});
}

// A body of exactly the limit is allowed. With a limit of 100 and 90 bytes counted, a piece of 10
// passes and a piece of 11 stops the transfer. A limit of 0 or less switches the check off.
bool HttpSessionTask::passesBodyLimit(qsizetype pieceSize) const
{
    const qint64 limit = m_current.maximumBodySize;
    return limit > HttpRequest::noBodySizeLimit && m_bodyBytes + pieceSize > limit;
}

bool HttpSessionTask::followRedirect(QNetworkReply *reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QUrl target = m_current.url.resolved(QUrl::fromEncoded(reply->rawHeader("Location")));
    releaseReply();
    if (!isHttpUrl(target)) {
        complete(HttpError::sessionTaskFailed(
            UrlError::make(UrlError::unsupportedURL, QStringLiteral("redirect to a non-http address"))));
        return true;
    }
    // With a maximum of 16, sixteen redirects are followed and the seventeenth fails.
    if (m_metrics.redirectCount >= m_settings.maximumRedirects) {
        complete(HttpError::sessionTaskFailed(UrlError::make(UrlError::httpTooManyRedirects)));
        return true;
    }
    ++m_metrics.redirectCount;

    HttpRequest next = m_current;
    next.url = target;
    // The next hop is built from the current one, so credentials dropped here stay dropped even if
    // a later redirect leads back to the first origin.
    if (!sameOrigin(m_current.url, target))
        next.headers = next.headers.withoutCredentials();
    // A 303 turns every method except HEAD into GET, while 301 and 302 do so only for POST. 307
    // and 308 repeat the method and body. The content fields go with the body they describe.
    const bool becomesGet = status == 303 || ((status == 301 || status == 302) && m_current.method == "POST");
    if (becomesGet && m_current.method != "HEAD") {
        next.method = "GET";
        next.body.clear();
        next.headers.remove("Content-Type");
        next.headers.remove("Content-Length");
    }
    send(next);
    return true;
}

void HttpSessionTask::noteProgress()
{
    m_lastProgressAt = m_settings.scheduler->now();
}

void HttpSessionTask::armTimeout(double seconds)
{
    // Written as a negation so that NaN also means no limit.
    if (!(seconds > 0.0)) {
        m_timeout.cancel();
        return;
    }
    // A timer left from an earlier hop can stay, because its check reads the latest progress time
    // and the current request when it fires.
    if (m_timeout.isPending())
        return;
    const std::weak_ptr<HttpSessionTask> weak = weak_from_this();
    m_timeout = m_settings.scheduler->schedule(seconds, [weak] {
        if (const auto self = weak.lock())
            self->onTimeoutCheck();
    });
}

// Progress only moves a timestamp; the timer is not restarted for each piece. With a limit of 60,
// a timer set at 0 and last progress at 45, the check at 60 finds 45 seconds left and waits until
// 105. Without further progress it then times out.
void HttpSessionTask::onTimeoutCheck()
{
    if (m_state != State::running || !m_reply)
        return;
    const double limit = m_current.timeoutInterval;
    const double left = m_lastProgressAt + limit - m_settings.scheduler->now();
    if (left > 0.0) {
        const std::weak_ptr<HttpSessionTask> weak = weak_from_this();
        m_timeout = m_settings.scheduler->schedule(left, [weak] {
            if (const auto self = weak.lock())
                self->onTimeoutCheck();
        });
        return;
    }
    abandon(HttpError::sessionTaskFailed(UrlError::make(UrlError::timedOut, QStringLiteral("timed out"))));
}

void HttpSessionTask::abandon(ErrorPtr error)
{
    if (m_state == State::completed || m_completionPosted)
        return;
    // The state stays running until the posted call arrives, so this flag is what stops a second
    // abandon() from posting another completion.
    m_completionPosted = true;
    releaseReply();
    m_slot.release();
    m_timeout.cancel();
    // Completion is always on a later turn of the loop, like any transfer's end.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak = weak_from_this(), error = std::move(error)] {
            if (const auto self = weak.lock())
                self->complete(error);
        },
        Qt::QueuedConnection);
}

void HttpSessionTask::complete(ErrorPtr error)
{
    if (m_state == State::completed)
        return;
    m_state = State::completed;
    m_slot.release();
    m_timeout.cancel();
    m_metrics.taskEnd = m_settings.scheduler->now();
    // The listener may drop the last reference to us.
    const auto keepAlive = shared_from_this();
    // The listener is emptied before the call, so nothing its functions captured is held by the
    // task afterwards, and no further callback can follow the completion.
    const auto finished = std::move(m_listener.finished);
    m_listener = {};
    if (finished)
        finished(error);
}

void HttpSessionTask::releaseReply()
{
    QNetworkReply *reply = m_reply;
    // Cleared before the abort, so the task no longer regards this reply as live. Calling this
    // again is harmless, as a null reply returns early.
    m_reply = nullptr;
    if (!reply)
        return;
    // abort() emits finished() at once: disconnect first so nothing re-enters.
    QObject::disconnect(reply, nullptr, reply, nullptr);
    if (reply->isRunning())
        reply->abort();
    // Deletion waits for the event loop because this often runs inside one of the reply's own
    // signals.
    reply->deleteLater();
}
