#pragma once

#include <QThreadPool>
#include <functional>
#include <memory>

// Where a piece of work runs. Stores that hand work to other threads take
// their queues as parameters so tests can run the steps in a chosen order.
class TaskQueue
{
public:
    using Task = std::function<void()>;

    virtual ~TaskQueue() = default;
    virtual void post(Task task) = 0;

    // The shared background pool (a global queue of background priority).
    static std::shared_ptr<TaskQueue> background();
    // The GUI thread's event loop (the main queue).
    static std::shared_ptr<TaskQueue> main();
};

// Work on a thread pool; with one thread at most it is a serial queue.
class ThreadPoolTaskQueue : public TaskQueue
{
public:
    // A private pool of at most `maxThreads` threads.
    explicit ThreadPoolTaskQueue(int maxThreads);
    // Work on `pool`, which outlives the queue.
    explicit ThreadPoolTaskQueue(QThreadPool *pool);
    ~ThreadPoolTaskQueue() override;

    void post(Task task) override;
    // Blocks until every posted task has run (used when tearing down).
    void waitForDone();

private:
    std::unique_ptr<QThreadPool> m_ownPool;
    QThreadPool *m_pool;
};

// Work on the GUI thread's event loop, after the current event.
class MainThreadTaskQueue : public TaskQueue
{
public:
    void post(Task task) override;
};
