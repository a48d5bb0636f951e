/*
 * Runs children under one cancellation token with a limit on how many run at once. add() queues a
 * child and startWaiting() starts what the limit allows; a finished child goes through
 * childDone(), which reports its result and calls startWaiting() again, ending in notifyIfIdle().
 * An error does not by itself stop the other children. Cancelling drops the queue and the
 * handlers.
 */
#include "TaskGroup.h"

#include <QCoreApplication>

std::shared_ptr<TaskGroup> TaskGroup::create(const CancellationToken &parent, int maximumConcurrent)
{
    return std::shared_ptr<TaskGroup>(new TaskGroup(parent, maximumConcurrent));
}

TaskGroup::TaskGroup(const CancellationToken &parent, int maximumConcurrent)
    : m_token(parent.child()), m_maximumConcurrent(maximumConcurrent)
{
    m_parentRegistration = m_token.onCancel([this] {
        m_waiting.clear();
        m_childFinished = {};
        m_allFinished.clear();
    });
}

TaskGroup::~TaskGroup()
{
    // Released first, so the cancel below does not call back into a group that is being destroyed.
    m_parentRegistration.release();
    m_token.cancel();
}

void TaskGroup::add(Child child)
{
    if (isCancelled())
        return;
    m_waiting.append(std::move(child));
    startWaiting();
}

void TaskGroup::waitForAll(std::function<void()> handler)
{
    if (isCancelled())
        return;
    m_allFinished.append(std::move(handler));
    if (m_running == 0 && m_waiting.isEmpty()) {
        // Queued so the handler does not run inside waitForAll(); notifyIfIdle() checks again, as
        // children may have been added meanwhile.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak = weak_from_this()] {
                if (const auto self = weak.lock())
                    self->notifyIfIdle();
            },
            Qt::QueuedConnection);
    }
}

void TaskGroup::cancelAll()
{
    m_token.cancel();
}

void TaskGroup::startWaiting()
{
    // A child that finishes while it is being started must not start the next
    // one from inside itself: the loop below picks it up.
    if (m_starting)
        return;
    m_starting = true;
    // A limit of 0 or less means no limit. With a limit of 2 and three children, the third waits
    // until childDone() lowers m_running to 1.
    while (!isCancelled() && !m_waiting.isEmpty() && (m_maximumConcurrent <= 0 || m_running < m_maximumConcurrent)) {
        Child child = m_waiting.takeFirst();
        ++m_running;
        // Makes a repeated completion call harmless, which would otherwise lower m_running twice
        // for one child.
        auto finished = std::make_shared<bool>(false);
        child(m_token.child(), [weak = weak_from_this(), finished](const ErrorPtr &error) {
            if (*finished)
                return;
            *finished = true;
            if (const auto self = weak.lock())
                self->childDone(error);
        });
    }
    m_starting = false;
    notifyIfIdle();
}

void TaskGroup::childDone(const ErrorPtr &error)
{
    --m_running;
    if (isCancelled())
        return;
    // The handler may drop the last outside reference to the group.
    const auto keepAlive = shared_from_this();
    // A copy: the handler may cancel the group, which drops it.
    if (const auto handler = m_childFinished)
        handler(error);
    startWaiting();
}

void TaskGroup::notifyIfIdle()
{
    if (isCancelled() || m_starting || m_running > 0 || !m_waiting.isEmpty() || m_allFinished.isEmpty())
        return;
    // Taken out first, so each handler runs once and may itself call waitForAll().
    const auto handlers = std::exchange(m_allFinished, {});
    for (const auto &handler : handlers)
        handler();
}
