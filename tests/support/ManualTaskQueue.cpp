/*
 * Holds posted tasks in a mutex-guarded deque. take() removes one under the lock, and the run
 * methods call it after the lock is released, so a task may itself post more without deadlock.
 */
#include "ManualTaskQueue.h"

void ManualTaskQueue::post(Task task)
{
    const std::lock_guard guard(m_mutex);
    m_tasks.push_back(std::move(task));
}

size_t ManualTaskQueue::pending() const
{
    const std::lock_guard guard(m_mutex);
    return m_tasks.size();
}

TaskQueue::Task ManualTaskQueue::take(bool oldest)
{
    const std::lock_guard guard(m_mutex);
    // An empty Task tells the run methods that nothing waits.
    if (m_tasks.empty())
        return {};
    Task task;
    if (oldest) {
        task = std::move(m_tasks.front());
        m_tasks.pop_front();
    } else {
        task = std::move(m_tasks.back());
        m_tasks.pop_back();
    }
    return task;
}

bool ManualTaskQueue::runOldest()
{
    Task task = take(true);
    if (!task)
        return false;
    task();
    return true;
}

bool ManualTaskQueue::runNewest()
{
    Task task = take(false);
    if (!task)
        return false;
    task();
    return true;
}

void ManualTaskQueue::runAll()
{
    while (runOldest()) {
    }
}
