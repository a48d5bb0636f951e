/*
 * Drives the Qt event loop by hand until a condition holds or a timer runs out. The other two
 * waits are conditions handed to waitUntil().
 */
#include "EventLoopWait.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QTimer>

bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    bool timedOut = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&] { timedOut = true; });
    // The running timer also wakes WaitForMoreEvents, which could otherwise block forever when no
    // event comes.
    deadline.start(timeoutMs);
    auto *dispatcher = QCoreApplication::eventDispatcher();
    while (!done()) {
        if (timedOut)
            return false;
        dispatcher->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        // No exec() runs here, so deleteLater() objects are flushed explicitly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

bool runPostedEvents(int timeoutMs)
{
    bool reached = false;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&reached] { reached = true; }, Qt::QueuedConnection);
    return waitUntil([&reached] { return reached; }, timeoutMs);
}

bool pollUntil(const std::function<bool()> &done, int intervalMs, int timeoutMs)
{
    // Starts true so that the first question is asked at once; between ticks the last answer is
    // repeated.
    bool due = true;
    bool met = false;
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, [&due] { due = true; });
    ticks.start(intervalMs);
    return waitUntil(
        [&] {
            if (due) {
                due = false;
                met = done();
            }
            return met;
        },
        timeoutMs);
}
