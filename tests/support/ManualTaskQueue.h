#pragma once

#include "Infrastructures/TaskQueue.h"

#include <deque>
#include <mutex>

// A queue whose tasks run only when the test says so, in the order it picks,
// so interleavings of background work are reproduced exactly.
class ManualTaskQueue : public TaskQueue
{
public:
    void post(Task task) override;

    size_t pending() const;
    // Runs the oldest (or newest) waiting task; false when none waits.
    bool runOldest();
    bool runNewest();
    // Runs tasks, including ones posted meanwhile, until none waits.
    void runAll();

private:
    Task take(bool oldest);

    mutable std::mutex m_mutex;
    std::deque<Task> m_tasks;
};

// Runs every task at once on the posting thread.
class ImmediateTaskQueue : public TaskQueue
{
public:
    void post(Task task) override { task(); }
};
