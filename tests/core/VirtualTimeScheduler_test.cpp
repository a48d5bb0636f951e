// The end-to-end tests' clock: it jumps to the next due work only once the
// main thread has gone quiet, and never while others still have events.

#include "EventLoopWait.h"
#include "VirtualTimeScheduler.h"

#include <QTimer>
#include <gtest/gtest.h>

namespace {

// A fixed instant in UTC, so the wall clock can be compared exactly.
const QDateTime start = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);

// Work is scheduled out of due order, so the order of the results must come from the due times.
TEST(VirtualTimeSchedulerTest, QuietLoopJumpsToEachDueWorkInTurn)
{
    const auto clock = VirtualTimeScheduler::create(start);
    const auto wallClock = clock->wallClock();
    QStringList ran;
    const double begin = clock->now();
    ScheduledWork late = clock->schedule(40, [&] { ran << QStringLiteral("40 at %1").arg(clock->now() - begin); });
    ScheduledWork early = clock->schedule(10, [&] { ran << QStringLiteral("10 at %1").arg(clock->now() - begin); });
    ScheduledWork cancelled = clock->schedule(20, [&] { ran << QStringLiteral("cancelled"); });
    ScheduledWork now = clock->schedule(0, [&] { ran << QStringLiteral("now at %1").arg(clock->now() - begin); });
    cancelled.cancel();

    ASSERT_TRUE(waitUntil([&] { return ran.size() == 3; }, 5000));
    EXPECT_EQ(ran, (QStringList{"now at 0", "10 at 10", "40 at 40"}));
    EXPECT_EQ(wallClock(), start.addSecs(40));
    EXPECT_EQ(clock->skippedSeconds(), 40.0);
    // The clock goes from 0 to 10 to 40: two jumps that skip 10 + 30 = 40 seconds. Stopping at the
    // cancelled work's 20 would make it three.
    EXPECT_EQ(clock->jumpCount(), 2);
}

TEST(VirtualTimeSchedulerTest, NoJumpWhileTheLoopStillHandlesOtherEvents)
{
    const auto clock = VirtualTimeScheduler::create(start);
    int busyTicks = 0;
    // -1 means the work has not run, since 0 is a possible tick count.
    int ticksWhenDue = -1;
    QTimer busy;
    busy.setInterval(2);
    // Sixty ticks of 2 ms keep the loop busy for at least about 120 ms. Work due in 5 virtual
    // seconds may run only after the last tick.
    QObject::connect(&busy, &QTimer::timeout, [&] {
        if (++busyTicks == 60)
            busy.stop();
    });
    busy.start();
    ScheduledWork due = clock->schedule(5, [&] { ticksWhenDue = busyTicks; });

    ASSERT_TRUE(waitUntil([&] { return ticksWhenDue >= 0; }, 5000));
    EXPECT_EQ(ticksWhenDue, 60) << "the clock jumped while another timer was still firing";
}

} // namespace
