#pragma once

#include "ManualScheduler.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

// A scheduler for end-to-end runs on loopback: its clock stands still while
// the program works and, once the main thread has gone quiet, jumps straight
// to the next piece of scheduled work. Cool-downs, reconnect waits and the
// paced answers of the fakes then take no real time, while a time-out that
// races an answer keeps its full length: the clock only jumps when nothing
// but time is left to wait for.
//
//   auto clock = VirtualTimeScheduler::create();
//   settings.scheduler = clock;                 // everything that waits
//   settings.wallClock = clock->wallClock();    // dates move with it
//   ASSERT_TRUE(waitUntil(...));                // any event loop drives it
//
// Work due now runs on the next turn of the loop. "Quiet" means that the main
// thread handled no event of anybody else's for `quietMs` of real time, over
// several turns of the loop. Work on other threads (Qt's HTTP thread) is seen
// only when it posts its result, so the quiet time is the margin for it.
class VirtualTimeScheduler final : public QObject,
                                   public Scheduler,
                                   public std::enable_shared_from_this<VirtualTimeScheduler>
{
public:
    // `wallStart` is the wall-clock time at the clock's start (whole seconds).
    static std::shared_ptr<VirtualTimeScheduler> create(const QDateTime &wallStart = QDateTime::currentDateTimeUtc(),
                                                        int quietMs = 25);
    ~VirtualTimeScheduler() override;

    double now() const override { return m_clock.now(); }
    ScheduledWork schedule(double seconds, std::function<void()> work) override;

    // The wall clock that moves with this scheduler (the system's once it is gone).
    std::function<QDateTime()> wallClock() const;
    QDateTime wallTime() const;

    // Seconds the clock has jumped over in all, and how often.
    double skippedSeconds() const { return m_skipped; }
    int jumpCount() const { return m_jumps; }

    bool eventFilter(QObject *watched, QEvent *event) override;

    VirtualTimeScheduler(const QDateTime &wallStart, int quietMs);

private:
    void runDue();
    void checkQuiet();
    void noteOwnWork();

    ManualScheduler m_clock;
    const double m_start;
    const QDateTime m_wallStart;
    const int m_quietMs;
    QTimer m_dueRunner;
    QTimer m_quietCheck;
    QElapsedTimer m_quietFor;
    quint64 m_events = 0;
    quint64 m_eventsSeen = 0;
    int m_quietTurns = 0;
    double m_skipped = 0;
    int m_jumps = 0;
};
