/*
 * Takes the thread of the application object as the main thread, and on that test aborts, runs
 * work at once or queues it.
 */
#include "MainThread.h"

#include "ThreadHandOff.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace MainThread {

bool isCurrent()
{
    const auto *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void require(const char *operation)
{
    if (!isCurrent())
        qFatal("%s must run on the main thread", operation);
}

void post(std::function<void()> work, QObject *context)
{
    // With neither a context nor an application object, the work is dropped without running.
    QObject *target = context ? context : QCoreApplication::instance();
    if (!target)
        return;
    // Work runs in the target's thread, so a context must live on the main thread.
    QMetaObject::invokeMethod(target, ThreadHandOff::wrap(std::move(work)), Qt::QueuedConnection);
}

void run(std::function<void()> work)
{
    if (!QCoreApplication::instance() || isCurrent())
        work();
    else
        post(std::move(work));
}

} // namespace MainThread
