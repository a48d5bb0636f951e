/*
 * Raises SIGTERM in the test process itself and checks that it arrives as a received signal once
 * the event loop turns, for a second one as for the first. Destroying the object has to bring back
 * the handler that was set before it.
 */
#include "EventLoopWait.h"
#include "Infrastructures/TerminationSignal.h"

#include <QSignalSpy>
#include <csignal>
#include <gtest/gtest.h>

namespace {

volatile std::sig_atomic_t earlierHandlerCalls = 0;

void countEarlierHandlerCall(int)
{
    earlierHandlerCalls = earlierHandlerCalls + 1;
}

TEST(TerminationSignalTest, SigtermReachesTheEventLoopInsteadOfEndingTheProcess)
{
    TerminationSignal termination;
    QSignalSpy received(&termination, &TerminationSignal::received);

    ASSERT_EQ(::raise(SIGTERM), 0);
    EXPECT_TRUE(waitUntil([&] { return received.count() == 1; }));

    ASSERT_EQ(::raise(SIGTERM), 0);
    EXPECT_TRUE(waitUntil([&] { return received.count() == 2; })) << "a second SIGTERM was lost";
}

TEST(TerminationSignalTest, TheEarlierHandlingIsBackOnceItIsGone)
{
    struct sigaction counting = {};
    counting.sa_handler = countEarlierHandlerCall;
    sigemptyset(&counting.sa_mask);
    struct sigaction before = {};
    // Installed before the object exists, so that there is an earlier handler to return to. With
    // the default handling restored instead, the last raise would end the test process.
    ASSERT_EQ(sigaction(SIGTERM, &counting, &before), 0);
    earlierHandlerCalls = 0;

    auto termination = std::make_unique<TerminationSignal>();
    QSignalSpy received(termination.get(), &TerminationSignal::received);
    ASSERT_EQ(::raise(SIGTERM), 0);
    ASSERT_TRUE(waitUntil([&] { return received.count() == 1; }));
    EXPECT_EQ(earlierHandlerCalls, 0);

    termination.reset();
    ASSERT_EQ(::raise(SIGTERM), 0);
    EXPECT_EQ(earlierHandlerCalls, 1);
    sigaction(SIGTERM, &before, nullptr);
}

} // namespace
