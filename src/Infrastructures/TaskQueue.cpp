/*
 * Hands work to a thread pool or to the application's event loop through the same post() call.
 * Both paths wrap the task with ThreadHandOff right before Qt takes it, and the two shared queues
 * are built on first use.
 */
#include "TaskQueue.h"

#include "ThreadHandOff.h"

#include <QCoreApplication>
#include <QMetaObject>

std::shared_ptr<TaskQueue> TaskQueue::background()
{
    static const std::shared_ptr<TaskQueue> queue =
        std::make_shared<ThreadPoolTaskQueue>(QThreadPool::globalInstance());
    return queue;
}

std::shared_ptr<TaskQueue> TaskQueue::main()
{
    static const std::shared_ptr<TaskQueue> queue = std::make_shared<MainThreadTaskQueue>();
    return queue;
}

ThreadPoolTaskQueue::ThreadPoolTaskQueue(int maxThreads)
    : m_ownPool(std::make_unique<QThreadPool>())
    , m_pool(m_ownPool.get())
{
    m_pool->setMaxThreadCount(maxThreads);
}

ThreadPoolTaskQueue::ThreadPoolTaskQueue(QThreadPool *pool)
    : m_pool(pool)
{
}

ThreadPoolTaskQueue::~ThreadPoolTaskQueue()
{
    // Set only for a private pool; a borrowed one is not waited for here.
    if (m_ownPool)
        m_ownPool->waitForDone();
}

void ThreadPoolTaskQueue::post(Task task)
{
    m_pool->start(ThreadHandOff::wrap(std::move(task)));
}

void ThreadPoolTaskQueue::waitForDone()
{
    m_pool->waitForDone();
}

void MainThreadTaskQueue::post(Task task)
{
    QCoreApplication *app = QCoreApplication::instance();
    // Without an application no event loop would run the task, so it is dropped.
    if (!app)
        return;
    QMetaObject::invokeMethod(app, ThreadHandOff::wrap(std::move(task)), Qt::QueuedConnection);
}
