/*
 * Creates requests, keeps the unfinished ones in m_active and shuts the session down once that
 * list is empty. A request made here holds the session strongly while the session holds the
 * request; HttpTask::finish breaks that cycle and reports back through taskFinished(). That call
 * then drives both the cancel-all completions and the invalidation. The lists and flags have no
 * lock, so everything must stay on the main thread.
 */
#include "HttpSession.h"

#include "BuildConfig.h"
#include "HttpError.h"
#include "Infrastructures/Async/Scheduler.h"

#include <QCoreApplication>
#include <QThread>

HttpSessionConfiguration HttpSessionConfiguration::defaultConfiguration()
{
    HttpSessionConfiguration configuration;
    configuration.headers.set("User-Agent",
                              QByteArrayLiteral("Mivolta/") + QByteArray(MIVOLTA_VERSION) + " (build "
                                  + QByteArray::number(MIVOLTA_BUILD_NUMBER) + ")");
    return configuration;
}

// The constructor is private because makeTask() needs shared_from_this(), which works only on an
// object already owned by a shared_ptr.
std::shared_ptr<HttpSession> HttpSession::create(HttpSessionConfiguration configuration,
                                                 std::shared_ptr<HttpRequestInterceptor> interceptor)
{
    return std::shared_ptr<HttpSession>(new HttpSession(std::move(configuration), std::move(interceptor)));
}

std::shared_ptr<HttpSession> HttpSession::shared()
{
    static const std::shared_ptr<HttpSession> session = create();
    return session;
}

HttpSession::HttpSession(HttpSessionConfiguration configuration, std::shared_ptr<HttpRequestInterceptor> interceptor)
    : m_configuration(std::move(configuration)),
      m_interceptor(std::move(interceptor)),
      m_connectionPool(std::make_shared<HttpConnectionPool>(m_configuration.parallelTransfers))
{
}

HttpSession::~HttpSession() = default;

std::shared_ptr<Scheduler> HttpSession::scheduler() const
{
    return m_configuration.scheduler ? m_configuration.scheduler : Scheduler::main();
}

std::shared_ptr<HttpTask> HttpSession::request(HttpRequest request, std::shared_ptr<HttpRequestInterceptor> interceptor)
{
    return makeTask(HttpTask::Kind::data, std::move(request), std::move(interceptor));
}

std::shared_ptr<HttpTask> HttpSession::streamRequest(HttpRequest request,
                                                     std::shared_ptr<HttpRequestInterceptor> interceptor)
{
    return makeTask(HttpTask::Kind::stream, std::move(request), std::move(interceptor));
}

std::shared_ptr<HttpTask> HttpSession::makeTask(HttpTask::Kind kind, HttpRequest request,
                                                std::shared_ptr<HttpRequestInterceptor> interceptor)
{
    Q_ASSERT_X(QThread::currentThread() == QCoreApplication::instance()->thread(), "HttpSession",
               "requests are made on the main thread");
    request.headers = m_configuration.headers.merged(request.headers);
    auto task = std::make_shared<HttpTask>(nextIdentifier(), kind, std::move(request), shared_from_this(),
                                           std::move(interceptor));
    // Listed before anything can end it, so that taskFinished() finds it even when the session is
    // already invalidating.
    m_active.append(task);
    if (m_invalidating) {
        // The error is delivered on a later turn of the loop, so the caller still has time to set
        // onComplete() on the returned task.
        task->finishFromSession(HttpError::sessionInvalidated());
        return task;
    }
    if (m_configuration.startRequestsImmediately)
        task->resume();
    return task;
}

void HttpSession::cancelAllRequests(std::function<void()> completion)
{
    // Works on a snapshot: requests made after this call are neither cancelled nor waited for.
    const QList<std::shared_ptr<HttpTask>> tasks = m_active;
    if (completion) {
        QList<const HttpTask *> waitingFor;
        for (const auto &task : tasks)
            waitingFor << task.get();
        // The waiter records which tasks it waits for. With two active requests its completion
        // runs when the second one has finished, even if newer requests are still running.
        m_cancelAllWaiters.append({waitingFor, std::move(completion)});
    }
    for (const auto &task : tasks)
        task->cancel();
    // No task will report back in this case, so a queued call releases the waiter. The completion
    // thus runs after this method has returned, as it does when there are tasks.
    if (tasks.isEmpty())
        QMetaObject::invokeMethod(QCoreApplication::instance(), [weak = weak_from_this()] {
            if (const auto self = weak.lock())
                self->notifyCancelAllWaiters(nullptr);
        }, Qt::QueuedConnection);
}

// Strikes the finished task from each waiter and runs the completions of those left with nothing
// to wait for. A null task strikes nothing and just releases waiters that are already empty.
void HttpSession::notifyCancelAllWaiters(const HttpTask *finished)
{
    QList<std::function<void()>> ready;
    for (auto it = m_cancelAllWaiters.begin(); it != m_cancelAllWaiters.end();) {
        it->waitingFor.removeAll(finished);
        if (it->waitingFor.isEmpty()) {
            ready << std::move(it->completion);
            it = m_cancelAllWaiters.erase(it);
        } else {
            ++it;
        }
    }
    // Run only after the loop, because a completion may call cancelAllRequests() and append to the
    // list being iterated.
    for (const auto &completion : ready)
        completion();
}

void HttpSession::finishTasksAndInvalidate()
{
    if (m_invalidating)
        return;
    m_invalidating = true;
    // Queued so that an idle session does not call its handler from inside this method; a handler
    // set right after the call is still heard.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak = weak_from_this()] {
            if (const auto self = weak.lock())
                self->invalidateIfIdle();
        },
        Qt::QueuedConnection);
}

void HttpSession::taskFinished(HttpTask *task)
{
    // The last reference may be the one in m_active.
    std::shared_ptr<HttpTask> keepAlive;
    for (const auto &t : m_active) {
        if (t.get() == task)
            keepAlive = t;
    }
    m_active.removeIf([task](const std::shared_ptr<HttpTask> &t) { return t.get() == task; });
    // HttpTask::finish calls its own completion handler before it reports here, so a cancel-all
    // completion comes after those of the requests it waited for.
    notifyCancelAllWaiters(task);
    if (m_invalidating)
        invalidateIfIdle();
}

// Reached from the queued call and from each task that finishes during invalidation; the
// m_invalidated flag lets the shutdown happen once.
void HttpSession::invalidateIfIdle()
{
    if (m_invalidated || !m_active.isEmpty())
        return;
    m_invalidated = true;
    // Tasks hold the pool only weakly, so dropping it here makes a later transfer end as session
    // invalidated.
    m_connectionPool.reset();
    if (const auto handler = std::move(m_invalidatedHandler))
        handler();
}
