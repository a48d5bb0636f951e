/*
 * Exercises cancellation tokens, a capped task group, a value channel and a hand-driven scheduler
 * by recording what their callbacks do in local variables. Some callbacks run inside the call that
 * causes them, while others wait for a later turn of the event loop. The tests therefore check
 * some results directly and pump the loop before checking others. Callbacks capture those locals
 * by reference, so the locals must outlive the object that holds the callback.
 */
#include "EventLoopWait.h"
#include "Infrastructures/Async/CancellationToken.h"
#include "Infrastructures/Async/Channel.h"
#include "Infrastructures/Async/TaskGroup.h"
#include "ManualScheduler.h"

#include <gtest/gtest.h>

namespace {

// Several passes let work that was posted while handling earlier work run too. It does not wait
// for time to pass, so a timer that is not yet due stays unfired.
void spinEventLoop()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

ErrorPtr someError(int code)
{
    return makeError<SystemError>(QStringLiteral("Test"), code);
}

} // namespace

TEST(CancellationTokenTest, CancellationReachesChildrenAtEveryDepthButNotParents)
{
    CancellationToken root;
    const CancellationToken child = root.child();
    const CancellationToken grandchild = child.child();
    const CancellationToken sibling = root.child();

    QStringList order;
    // The returned registrations must be kept: dropping one removes its handler, as the next test
    // shows.
    auto r1 = grandchild.onCancel([&] { order << "grandchild"; });
    auto r2 = root.onCancel([&] { order << "root"; });

    // Cancelling the middle token goes down to the grandchild, but neither up to the root nor
    // across to the sibling.
    child.cancel();
    EXPECT_TRUE(child.isCancelled());
    EXPECT_TRUE(grandchild.isCancelled());
    EXPECT_FALSE(root.isCancelled());
    EXPECT_FALSE(sibling.isCancelled());
    EXPECT_EQ(order, QStringList{"grandchild"});

    // This reaches the sibling. The grandchild was cancelled before, so its handler adds no second
    // entry and only "root" is appended.
    root.cancel();
    EXPECT_TRUE(sibling.isCancelled());
    EXPECT_EQ(order, (QStringList{"grandchild", "root"}));
    root.cancel();
    EXPECT_EQ(order.size(), 2) << "handlers run once";

    EXPECT_TRUE(root.child().isCancelled()) << "a child of a cancelled token starts cancelled";
}

TEST(CancellationTokenTest, GuardedCallbacksAndDroppedRegistrationsStayQuiet)
{
    CancellationToken token;
    int calls = 0;
    int cancelHandlerCalls = 0;
    // The wrapper passes calls on until the token is cancelled. The 2 is added and the later 5 is
    // not, so the sum stays 2 instead of reaching 7.
    auto guarded = token.guard([&](int add) { calls += add; });
    {
        // This registration ends with the block, before the token is cancelled, so its handler
        // never runs.
        auto dropped = token.onCancel([&] { ++cancelHandlerCalls; });
    }
    guarded(2);
    token.cancel();
    guarded(5);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(cancelHandlerCalls, 0);

    int immediate = 0;
    auto late = token.onCancel([&] { ++immediate; });
    EXPECT_EQ(immediate, 1) << "registering on a cancelled token runs the handler at once";
}

TEST(TaskGroupTest, CapKeepsAtMostEightRunningAndStartsWaitingOnesInOrder)
{
    auto group = TaskGroup::create({}, 8);
    QList<TaskGroup::Done> running;
    QList<int> started;
    int maxRunning = 0;
    for (int i = 0; i < 20; ++i) {
        // Each child stores its completion callback instead of calling it, and so counts as
        // running until the loop below finishes it. The index is captured by value because waiting
        // children start after this loop has moved on.
        group->add([&, i](const CancellationToken &, TaskGroup::Done done) {
            started << i;
            running << done;
            maxRunning = std::max(maxRunning, group->runningCount());
        });
    }
    // Of 20 children, 8 start inside add() and the other 12 wait for a free place.
    EXPECT_EQ(group->runningCount(), 8);
    EXPECT_EQ(group->waitingCount(), 12);

    QList<ErrorPtr> finished;
    group->onChildFinished([&](const ErrorPtr &error) { finished << error; });
    bool allDone = false;
    group->waitForAll([&] { allDone = true; });

    while (!running.isEmpty()) {
        // The callback leaves the list before it is called, since finishing one child can start a
        // waiting one that appends to the same list. The fourth call sees three finished children
        // and reports code 3, which must land at index 3 without stopping the rest.
        running.takeFirst()(finished.size() == 3 ? someError(3) : ErrorPtr());
        EXPECT_LE(group->runningCount(), 8);
    }
    EXPECT_EQ(maxRunning, 8);
    QList<int> expected;
    for (int i = 0; i < 20; ++i)
        expected << i;
    EXPECT_EQ(started, expected);
    ASSERT_EQ(finished.size(), 20);
    EXPECT_EQ(finished[3]->code(), 3);
    EXPECT_TRUE(allDone);
}

// Every child completes before its own start function returns, so starting the next one by nesting
// would deepen the stack up to 1000 times. The repeated done must leave the total at 1000, not
// 2000, and the running count at 0.
TEST(TaskGroupTest, ChildrenFinishingAtOnceDoNotRecurseAndDoneCountsOnce)
{
    auto group = TaskGroup::create({}, 2);
    int finished = 0;
    group->onChildFinished([&](const ErrorPtr &) { ++finished; });
    for (int i = 0; i < 1000; ++i) {
        group->add([](const CancellationToken &, TaskGroup::Done done) {
            done({});
            done({}); // a second call is ignored
        });
    }
    EXPECT_EQ(finished, 1000);
    EXPECT_EQ(group->runningCount(), 0);
}

TEST(TaskGroupTest, CancellingTheParentSilencesTheGroupAndCancelsItsChildren)
{
    CancellationToken attempt;
    // With a cap of 1 the first child runs and the other two wait, so just one token and one
    // callback are recorded.
    auto group = TaskGroup::create(attempt, 1);
    QList<CancellationToken> tokens;
    QList<TaskGroup::Done> dones;
    int starts = 0;
    for (int i = 0; i < 3; ++i) {
        group->add([&](const CancellationToken &token, TaskGroup::Done done) {
            ++starts;
            tokens << token;
            dones << done;
        });
    }
    int finished = 0;
    bool allDone = false;
    group->onChildFinished([&](const ErrorPtr &) { ++finished; });
    group->waitForAll([&] { allDone = true; });

    attempt.cancel();
    ASSERT_EQ(tokens.size(), 1);
    EXPECT_TRUE(tokens[0].isCancelled());
    // A late completion from the cancelled child must neither be reported nor free a place for a
    // waiting one. Pumping the loop afterwards gives any posted callback the chance to show up.
    dones[0]({});
    spinEventLoop();
    EXPECT_EQ(starts, 1) << "waiting children are dropped";
    EXPECT_EQ(finished, 0);
    EXPECT_FALSE(allDone);

    group->add([&](const CancellationToken &, TaskGroup::Done) { ++starts; });
    EXPECT_EQ(starts, 1) << "a cancelled group starts nothing";
}

TEST(TaskGroupTest, WaitForAllOnAnIdleGroupAnswersOnTheNextTurn)
{
    auto group = TaskGroup::create();
    bool allDone = false;
    group->waitForAll([&] { allDone = true; });
    EXPECT_FALSE(allDone);
    spinEventLoop();
    EXPECT_TRUE(allDone);
}

TEST(ChannelTest, ValuesAndEndArriveInOrderOnLaterTurns)
{
    auto channel = Channel<int>::create();
    QList<int> values;
    // The optional tells "no end heard yet" apart from an end that carries a null error.
    std::optional<ErrorPtr> end;
    std::optional<Channel<int>::Termination> termination;
    channel->onTermination([&](Channel<int>::Termination t) { termination = t; });
    // Yielded before there is a consumer, so the channel has to keep the value and deliver it
    // ahead of 2.
    channel->yield(1);
    channel->consume([&](const int &v) { values << v; }, [&](const ErrorPtr &e) { end = e; });
    channel->yield(2);
    EXPECT_TRUE(values.isEmpty()) << "never delivered from inside the producer's call";
    channel->finish(someError(7));
    // Termination is reported inside finish(), while both values are still undelivered.
    EXPECT_EQ(termination, Channel<int>::Termination::finished);
    EXPECT_FALSE(channel->yield(3));
    ASSERT_TRUE(waitUntil([&] { return end.has_value(); }, 1000));
    EXPECT_EQ(values, (QList<int>{1, 2}));
    EXPECT_EQ((*end)->code(), 7);
}

TEST(ChannelTest, CancelStopsDeliveryAtOnceAndRunsTheTerminationHandlerOnce)
{
    auto channel = Channel<int>::create();
    QList<int> values;
    bool ended = false;
    int terminations = 0;
    channel->onTermination([&](Channel<int>::Termination t) {
        ++terminations;
        EXPECT_EQ(t, Channel<int>::Termination::cancelled);
    });
    channel->consume(
        [&](const int &v) {
            values << v;
            if (v == 2)
                channel->cancel(); // from inside the consumer
        },
        [&](const ErrorPtr &) { ended = true; });
    // All five values are queued before the loop runs. Cancelling while 2 is delivered must
    // therefore discard 3, 4 and 5, and the end handler stays silent.
    for (int i = 1; i <= 5; ++i)
        channel->yield(i);
    spinEventLoop();
    EXPECT_EQ(values, (QList<int>{1, 2}));
    EXPECT_FALSE(ended);
    EXPECT_EQ(terminations, 1);
    EXPECT_FALSE(channel->yield(6));
    channel->finish();
    EXPECT_EQ(terminations, 1);
}

TEST(ChannelTest, DroppingAnUnfinishedChannelTerminatesItAsCancelled)
{
    // Declared outside the block because the handler writes to it while the channel is being
    // destroyed.
    std::optional<Channel<int>::Termination> termination;
    {
        auto channel = Channel<int>::create();
        channel->onTermination([&](Channel<int>::Termination t) { termination = t; });
    }
    EXPECT_EQ(termination, Channel<int>::Termination::cancelled);
}

TEST(ManualSchedulerTest, AdvanceRunsDueWorkInTimeOrderIncludingWorkScheduledMeanwhile)
{
    auto scheduler = std::make_shared<ManualScheduler>(100.0);
    QList<QString> order;
    ScheduledWork later = scheduler->schedule(80.0, [&] { order << QStringLiteral("80@%1").arg(scheduler->now()); });
    // The handle lives out here because destroying a handle cancels its work. A handle local to
    // the callback would drop the chained work as soon as the callback returned.
    ScheduledWork chained;
    ScheduledWork first = scheduler->schedule(10.0, [&] {
        order << QStringLiteral("10@%1").arg(scheduler->now());
        chained = scheduler->schedule(5.0, [&] { order << QStringLiteral("15@%1").arg(scheduler->now()); });
    });
    ScheduledWork cancelled = scheduler->schedule(20.0, [&] { order << "cancelled"; });
    cancelled.cancel();
    {
        ScheduledWork dropped = scheduler->schedule(30.0, [&] { order << "dropped"; });
    }

    // The clock goes from 100 to 179. Work due at 110 runs with the clock at 110, so the work it
    // schedules 5 later falls due at 115, still within this advance.
    scheduler->advance(79.0);
    EXPECT_EQ(order, (QList<QString>{"10@110", "15@115"}));
    EXPECT_TRUE(later.isPending());
    // Reaches exactly 180, which shows that work due at the new time itself is run.
    scheduler->advance(1.0);
    EXPECT_EQ(order.last(), "80@180");
    EXPECT_FALSE(later.isPending());
    EXPECT_EQ(scheduler->pendingCount(), 0);
}
