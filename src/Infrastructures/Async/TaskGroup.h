#pragma once

#include "CancellationToken.h"

#include <QList>
#include <functional>
#include <memory>

// Child tasks that run under one token, at most `maximumConcurrent` at a time
// (0: no limit); the others wait in order. A child gets its own child token
// and a `done` function to call once with its error (null: success).
//
//   auto group = TaskGroup::create(attemptToken, 8);   // at most 8 at once
//   group->onChildFinished([](const ErrorPtr &e) { ... });  // each, in finishing order
//   for (const QUrl &url : segments)
//       group->add([url](const CancellationToken &token, TaskGroup::Done done) { fetch(url, token, done); });
//   group->waitForAll([] { ... });                       // once nothing runs or waits
//
// cancelAll() (or the parent token's cancellation, or dropping the group)
// cancels every running child's token, drops the waiting ones and silences the
// group: no handler of it runs afterwards. Main thread only.
class TaskGroup : public std::enable_shared_from_this<TaskGroup>
{
public:
    using Done = std::function<void(const ErrorPtr &)>;
    using Child = std::function<void(const CancellationToken &, Done)>;

    static std::shared_ptr<TaskGroup> create(const CancellationToken &parent = {}, int maximumConcurrent = 0);
    ~TaskGroup();

    TaskGroup(const TaskGroup &) = delete;
    TaskGroup &operator=(const TaskGroup &) = delete;

    void add(Child child);
    void onChildFinished(std::function<void(const ErrorPtr &)> handler) { m_childFinished = std::move(handler); }
    // Runs `handler` once, when no child runs or waits (on the next turn of
    // the loop when that is already so).
    void waitForAll(std::function<void()> handler);
    void cancelAll();

    bool isCancelled() const { return m_token.isCancelled(); }
    int runningCount() const { return m_running; }
    int waitingCount() const { return int(m_waiting.size()); }
    const CancellationToken &token() const { return m_token; }

private:
    TaskGroup(const CancellationToken &parent, int maximumConcurrent);
    void startWaiting();
    void childDone(const ErrorPtr &error);
    void notifyIfIdle();

    CancellationToken m_token;
    CancellationToken::Registration m_parentRegistration;
    int m_maximumConcurrent;
    int m_running = 0;
    bool m_starting = false;
    QList<Child> m_waiting;
    std::function<void(const ErrorPtr &)> m_childFinished;
    QList<std::function<void()>> m_allFinished;
};
