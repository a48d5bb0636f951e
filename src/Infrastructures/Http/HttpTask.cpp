/*
 * Runs one request from adaptation through transfer and possible retries to a single completion.
 * resume() queues startAttempt(), which passes the request through the adapters and then starts an
 * HttpSessionTask; a failed transfer goes to the retriers, which may lead back to startAttempt().
 * Each asynchronous answer carries the m_attempt number it was made for and is dropped when that
 * number has moved on. finish() is the one way out: it calls the completion handler and then tells
 * the session.
 */
#include "HttpTask.h"

#include "HttpError.h"
#include "HttpSession.h"

#include <QCoreApplication>

namespace {

// Runs `work` on the next turn of the main loop unless `owner` is gone by then.
template <class Owner, class Work>
void post(const std::shared_ptr<Owner> &owner, Work work)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak = std::weak_ptr<Owner>(owner), work = std::move(work)]() mutable {
            if (const auto self = weak.lock())
                work(*self);
        },
        Qt::QueuedConnection);
}

} // namespace

// Two references to the session: the strong one keeps it alive until finish() drops it, the weak
// one serves lookups and does not extend its life.
HttpTask::HttpTask(quint64 identifier, Kind kind, HttpRequest request, std::shared_ptr<HttpSession> session,
                   std::shared_ptr<HttpRequestInterceptor> interceptor)
    : m_identifier(identifier),
      m_kind(kind),
      m_request(std::move(request)),
      m_session(session),
      m_weakSession(session),
      m_interceptor(std::move(interceptor))
{
}

HttpTask::~HttpTask() = default;

std::shared_ptr<HttpSessionTask> HttpTask::currentTask() const
{
    return m_tasks.isEmpty() ? nullptr : m_tasks.last();
}

// Shows the adapted request once a transfer has been prepared, and before that the request as it
// was made.
QString HttpTask::curlDescription() const
{
    return m_currentRequest.value_or(m_request).curlDescription();
}

void HttpTask::resume()
{
    if (m_state != State::initialized || m_cancelled)
        return;
    // Changing the state now makes a second resume() do nothing, while the queued start leaves the
    // caller time to set handlers.
    m_state = State::adapting;
    post(shared_from_this(), [](HttpTask &self) { self.startAttempt(); });
}

void HttpTask::cancel()
{
    if (m_state == State::finished || m_cancelled)
        return;
    m_cancelled = true;
    m_delayedWork.cancel();
    // A running transfer reports its own end, and its attempt number must stay valid for that
    // report to be accepted. In the other states no transfer will report, so the end is queued
    // below.
    if (const auto task = currentTask(); task && task->isRunning() && m_state == State::running) {
        // Its completion comes back through onTransferFinished, which sees the flag.
        task->cancel();
        return;
    }
    finishLater(HttpError::explicitlyCancelled());
}

// Ends the task with the session's error, whatever it is doing.
void HttpTask::finishFromSession(ErrorPtr error)
{
    if (m_state == State::finished)
        return;
    m_cancelled = m_cancelled || (errorAs<HttpError>(error) && errorAs<HttpError>(error)->isExplicitlyCancelled());
    m_delayedWork.cancel();
    // Moves the number on before cancelling the transfer, so its cancelled error is ignored and
    // the session's error is the one reported.
    ++m_attempt;
    if (const auto task = currentTask())
        task->cancel();
    finishLater(std::move(error));
}

// The session's interceptor adapts first and the request's own second, so the latter sees and can
// override the former's changes. retriers() uses the opposite order, giving the request's own
// interceptor the first say.
QList<HttpRequestInterceptor *> HttpTask::adapters() const
{
    QList<HttpRequestInterceptor *> list;
    if (const auto session = m_weakSession.lock(); session && session->interceptor())
        list << session->interceptor().get();
    if (m_interceptor)
        list << m_interceptor.get();
    return list;
}

QList<HttpRequestInterceptor *> HttpTask::retriers() const
{
    QList<HttpRequestInterceptor *> list;
    if (m_interceptor)
        list << m_interceptor.get();
    if (const auto session = m_weakSession.lock(); session && session->interceptor())
        list << session->interceptor().get();
    return list;
}

void HttpTask::startAttempt()
{
    if (m_state == State::finished || m_cancelled)
        return;
    m_state = State::adapting;
    // Each attempt adapts the original m_request, so changes made for an earlier attempt do not
    // pile up on a retry.
    adaptThrough(0, m_request, ++m_attempt);
}

// Asks the adapters one after the other, each receiving the previous one's result; past the end of
// the list, or without a session, it goes on to startTransfer().
void HttpTask::adaptThrough(qsizetype index, HttpRequest request, quint64 attempt)
{
    const auto session = m_weakSession.lock();
    const QList<HttpRequestInterceptor *> list = adapters();
    if (!session || index >= list.size()) {
        startTransfer(std::move(request));
        return;
    }
    // Shared by all copies of the callback, so an interceptor that answers twice is heard once.
    auto answered = std::make_shared<bool>(false);
    list[index]->adapt(request, *session,
                       [weak = weak_from_this(), index, attempt, answered](AdaptResult result) {
                           const auto self = weak.lock();
                           if (!self || *answered)
                               return;
                           *answered = true;
                           // The answer may come much later, when the request has been cancelled,
                           // finished or moved on to another attempt.
                           if (self->m_attempt != attempt || self->m_state != State::adapting || self->m_cancelled)
                               return;
                           if (result.error) {
                               self->finish(HttpError::requestAdaptationFailed(result.error));
                               return;
                           }
                           self->adaptThrough(index + 1, std::move(result.request), attempt);
                       });
}

void HttpTask::startTransfer(HttpRequest request)
{
    const auto session = m_weakSession.lock();
    if (!session || session->isInvalidated() || session->connectionPool().expired()) {
        finish(HttpError::sessionInvalidated());
        return;
    }
    // Stored before the address check, so that a completion with an invalid address still shows
    // the request that was refused.
    m_currentRequest = request;
    if (!isHttpUrl(request.url)) {
        finish(HttpError::invalidURL(request.url));
        return;
    }
    m_state = State::running;
    // What a failed attempt received must not mix with the next one's body and response.
    m_data.clear();
    m_response.reset();

    const quint64 attempt = m_attempt;
    const std::weak_ptr<HttpTask> weak = weak_from_this();
    HttpSessionTask::Listener listener;
    listener.response = [weak, attempt](const HttpResponse &response) {
        const auto self = weak.lock();
        // A stale or destroyed owner answers false, which makes the transfer cancel itself instead
        // of reading a body nobody wants.
        return self && self->m_attempt == attempt && self->onTransferResponse(response);
    };
    listener.data = [weak, attempt](const QByteArray &piece) {
        if (const auto self = weak.lock(); self && self->m_attempt == attempt)
            self->onTransferData(piece);
    };
    listener.finished = [weak, attempt](const ErrorPtr &error) {
        if (const auto self = weak.lock(); self && self->m_attempt == attempt)
            self->onTransferFinished(error);
    };
    HttpSessionTask::Settings settings{session->configuration().redirectPolicy,
                                       session->configuration().maximumRedirects, session->scheduler()};
    auto task = std::make_shared<HttpSessionTask>(session->nextIdentifier(), session->connectionPool(),
                                                  std::move(request), std::move(settings), std::move(listener));
    m_tasks.append(task);
    if (m_taskCreatedHandler)
        m_taskCreatedHandler(task);
    // The handler just called may have cancelled or finished this request, in which case the
    // transfer must not start.
    if (m_state == State::running && m_attempt == attempt && !m_cancelled)
        task->start();
}

bool HttpTask::onTransferResponse(const HttpResponse &response)
{
    m_response = response;
    if (!m_responseHandler)
        return true;
    return m_responseHandler(response) == ResponseDisposition::allow;
}

void HttpTask::onTransferData(const QByteArray &piece)
{
    // A streamed request does not collect its body, so its completion carries no data.
    if (m_kind == Kind::data)
        m_data.append(piece);
    if (m_streamHandler)
        m_streamHandler(piece);
}

void HttpTask::onTransferFinished(ErrorPtr error)
{
    if (m_state == State::finished)
        return;
    if (m_cancelled) {
        finish(HttpError::explicitlyCancelled());
        return;
    }
    // A status outside 200-299 becomes an error here, after the body has been received, so a 503
    // reaches the retriers just as a lost connection does.
    if (!error && m_validatesStatus && m_response && !m_response->isSuccessful())
        error = HttpError::unacceptableStatusCode(m_response->statusCode);
    // A transfer that ended without an error but brought no response is treated as a bad answer,
    // so success implies that a response is present.
    if (!error && !m_response)
        error = HttpError::sessionTaskFailed(UrlError::make(UrlError::badServerResponse));
    if (!error) {
        finish({});
        return;
    }
    m_state = State::retrying;
    askRetriers(0, std::move(error), m_attempt);
}

// Asks the retriers in turn until one decides something other than doNotRetry. When none does, the
// request finishes with the transfer's error.
void HttpTask::askRetriers(qsizetype index, ErrorPtr error, quint64 attempt)
{
    const auto session = m_weakSession.lock();
    const QList<HttpRequestInterceptor *> list = retriers();
    if (!session || index >= list.size()) {
        finish(std::move(error));
        return;
    }
    auto answered = std::make_shared<bool>(false);
    list[index]->retry(shared_from_this(), *session, error,
                       [weak = weak_from_this(), index, error, attempt, answered](RetryDecision decision) {
                           const auto self = weak.lock();
                           if (!self || *answered)
                               return;
                           *answered = true;
                           if (self->m_attempt != attempt || self->m_state != State::retrying || self->m_cancelled)
                               return;
                           if (decision.kind == RetryDecision::Kind::doNotRetry) {
                               self->askRetriers(index + 1, error, attempt);
                               return;
                           }
                           self->applyRetryDecision(decision, error, attempt);
                       });
}

void HttpTask::applyRetryDecision(const RetryDecision &decision, ErrorPtr error, quint64 attempt)
{
    if (decision.kind == RetryDecision::Kind::doNotRetryWithError) {
        finish(HttpError::requestRetryFailed(decision.error, std::move(error)));
        return;
    }
    // Checks again when it runs, since the request may be cancelled or finished during the delay.
    // The attempt number is still the failed one's, because startAttempt() raises it only
    // afterwards.
    const auto retryNow = [weak = weak_from_this(), attempt] {
        const auto self = weak.lock();
        if (!self || self->m_attempt != attempt || self->m_state != State::retrying || self->m_cancelled)
            return;
        ++self->m_retryCount;
        self->startAttempt();
    };
    const double delay = decision.kind == RetryDecision::Kind::retryWithDelay ? decision.delay : 0.0;
    const auto session = m_weakSession.lock();
    // A delay uses the session's scheduler and stays cancellable through m_delayedWork. A delay of
    // zero or less is queued, so the retrier's callback returns before the next attempt begins.
    if (delay > 0.0 && session)
        m_delayedWork = session->scheduler()->schedule(delay, retryNow);
    else
        post(shared_from_this(), [retryNow](HttpTask &) { retryNow(); });
}

void HttpTask::finishLater(ErrorPtr error)
{
    // Raising the number silences pending adapters, retriers and transfers at once. If another
    // finishLater() follows before the queued call runs, the newer error wins.
    const quint64 attempt = ++m_attempt;
    post(shared_from_this(), [attempt, error = std::move(error)](HttpTask &self) {
        if (self.m_attempt == attempt)
            self.finish(error);
    });
}

void HttpTask::finish(ErrorPtr error)
{
    if (m_state == State::finished)
        return;
    m_state = State::finished;
    ++m_attempt;
    m_delayedWork.cancel();
    m_error = error;

    HttpCompletion completion;
    completion.request = m_currentRequest.value_or(m_request);
    completion.response = m_response;
    completion.data = std::move(m_data);
    completion.error = std::move(error);
    // A request that ended before a transfer completed, for example through a failed adaptation on
    // the first attempt, gets no metrics copied.
    if (const auto task = currentTask(); task && task->isCompleted())
        completion.metrics = task->metrics();

    // The handlers and the session may hold the last references to this task, and both are let go
    // below.
    const auto keepAlive = shared_from_this();
    // Handlers are moved out and cleared before the call, which breaks cycles when a handler
    // captured the task.
    const auto handler = std::move(m_completionHandler);
    m_completionHandler = {};
    m_streamHandler = {};
    m_responseHandler = {};
    m_taskCreatedHandler = {};
    const auto session = std::move(m_session);
    m_session.reset();
    if (handler)
        handler(completion);
    // Comes after the handler, so the session still counts this request as active while the
    // handler runs.
    if (session)
        session->taskFinished(this);
}
