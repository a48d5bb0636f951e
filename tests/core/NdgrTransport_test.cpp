/*
 * Checks how NdgrTransport hands out leases on HTTP sessions, replaces them by age or after a
 * time-out, and retires the old ones. A lease counts its running requests in activeReaders. A
 * replaced lease stays in retired() until that count is zero and releaseRetired() is called, so
 * running requests finish on their old session. Age is measured on a manual clock shared with the
 * throttle and the sessions. The last test runs real requests against a loopback server to watch
 * shutdown end them.
 */
#include "FakeHttpServer.h"
#include "ManualScheduler.h"
#include "Infrastructures/Http/HttpError.h"
#include "Managers/NicoManager/NdgrRequestThrottle.h"
#include "Managers/NicoManager/NdgrTransport.h"

#include <QStringList>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace {

// Holds one transport with a 300 s session age and plays the part of a reader by doing the lease
// bookkeeping by hand.
class NdgrTransportTest : public ::testing::Test
{
protected:
    // Builds the transport on first use and returns the same one afterwards. Session scheduler and
    // clock function both come from the manual scheduler, so advance() moves lease age and session
    // timers together.
    NdgrTransport &transport()
    {
        if (!m_transport) {
            HttpSessionConfiguration configuration = HttpSessionConfiguration::defaultConfiguration();
            configuration.scheduler = scheduler;
            m_transport = std::make_unique<NdgrTransport>(throttle, 300.0, configuration,
                                                          [this] { return scheduler->now(); });
        }
        return *m_transport;
    }

    // A reader's request on a lease: counted while it runs.
    std::shared_ptr<NdgrTransport::Lease> beginRequest()
    {
        auto lease = transport().acquireLease(report);
        lease->hasStartedRequest = true;
        ++lease->activeReaders;
        return lease;
    }
    // The count must fall before releaseRetired() is called, because a retired lease is let go
    // only once no request runs on it.
    void endRequest(const std::shared_ptr<NdgrTransport::Lease> &lease)
    {
        --lease->activeReaders;
        transport().releaseRetired(lease);
    }

    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    QStringList lines;
    NdgrTransport::Report report = [this](const QString &line) { lines << line; };
    std::shared_ptr<NdgrRequestThrottle> throttle = NdgrRequestThrottle::create({}, {}, {}, scheduler);

private:
    std::unique_ptr<NdgrTransport> m_transport;
};

// The age limit is inclusive: at 299.999 s the lease is handed out again, and at exactly 300.000 s
// the next acquireLease() replaces it.
TEST_F(NdgrTransportTest, LeaseIsRenewedBeforeTheRequestThatFindsItAtItsAge)
{
    auto first = beginRequest();
    EXPECT_EQ(first->generation(), 1);
    EXPECT_EQ(first->session()->interceptor(), throttle);
    EXPECT_FALSE(first->session()->configuration().startRequestsImmediately);

    scheduler->advance(299.999);
    EXPECT_EQ(transport().acquireLease(report), first);
    EXPECT_TRUE(lines.isEmpty());

    scheduler->advance(0.001);
    auto second = transport().acquireLease(report);
    EXPECT_EQ(second->generation(), 2);
    // A fresh lease has carried no request yet; beginRequest() is what sets this flag, and this
    // call went straight to acquireLease().
    EXPECT_FALSE(second->hasStartedRequest);
    EXPECT_DOUBLE_EQ(second->createdAt(), scheduler->now());
    EXPECT_EQ(lines, QStringList{QStringLiteral("通信接続を予防更新: 世代=1→2, 理由=Session使用期限, 経過=300.000秒, "
                                                "上限=300.0秒, 並行受信=1件は旧Sessionで受信を継続")});
    // The old session keeps serving its running request.
    EXPECT_EQ(transport().retired(), QList{first});
    EXPECT_FALSE(first->session()->isInvalidating());
}

// Both requests share generation 1. The time-out of a creates generation 2; when b times out, its
// lease is no longer the current one, so it is pointed to generation 2 instead of creating a
// third.
TEST_F(NdgrTransportTest, OnlyTheFirstTimeOutOfALeaseRenewsIt)
{
    auto a = beginRequest();
    auto b = beginRequest();
    ASSERT_EQ(a, b);
    endRequest(a);
    transport().renewAfterTimeout(a, report);
    endRequest(b);
    transport().renewAfterTimeout(b, report);
    EXPECT_EQ(transport().current()->generation(), 2);
    EXPECT_EQ(lines, (QStringList{
                         QStringLiteral("通信接続を更新: 世代=1→2, タイムアウト後の再試行に新しいURLSessionを使用, 並行受信は継続"),
                         QStringLiteral("通信接続は更新済み: 世代=1→2, 他のHTTPが作成したURLSessionを使用"),
                     }));
}

TEST_F(NdgrTransportTest, RetiredSessionIsInvalidatedAfterItsLastRequestOnly)
{
    auto a = beginRequest();
    auto b = beginRequest();
    // Reaching the age limit makes the next beginRequest() move to generation 2 while a and b
    // still count as two readers on generation 1.
    scheduler->advance(300);
    auto renewed = beginRequest();
    ASSERT_EQ(renewed->generation(), 2);

    endRequest(a);
    EXPECT_FALSE(a->session()->isInvalidating());
    endRequest(b);
    // Either state passes, since invalidation may already have finished by the time it is checked.
    EXPECT_TRUE(b->session()->isInvalidating() || b->session()->isInvalidated());
    EXPECT_TRUE(transport().retired().isEmpty());

    // A lease replaced while idle goes at once; the current one never does.
    endRequest(renewed);
    EXPECT_FALSE(renewed->session()->isInvalidating());
    // Its count is already zero here, so renewal invalidates the session immediately and retired()
    // stays empty.
    transport().renewAfterTimeout(renewed, report);
    EXPECT_TRUE(renewed->session()->isInvalidating() || renewed->session()->isInvalidated());
    EXPECT_TRUE(transport().retired().isEmpty());
    EXPECT_EQ(transport().current()->generation(), 3);
}

// Puts one hanging request on a retired lease and one on the current lease, so shutdown has to
// reach both sessions, the registered readers and the throttle.
TEST_F(NdgrTransportTest, ShutdownStopsTheThrottleReadersAndEveryRequest)
{
    FakeHttpServer server;
    server.on("GET", "/segment").always(FakeHttpResponse::hangWithoutAnswer());
    // Starts a request and returns a shared slot for its completion. The callback holds its own
    // reference to the slot, so it can be written whenever the completion arrives.
    const auto start = [&](const std::shared_ptr<NdgrTransport::Lease> &lease) {
        auto done = std::make_shared<std::optional<HttpCompletion>>();
        HttpRequest request = HttpRequest::get(server.url(QStringLiteral("/segment")));
        // Zero turns the request's own time-out off, leaving shutdown as what ends it.
        request.timeoutInterval = 0;
        auto task = lease->session()->streamRequest(request);
        task->onComplete([done](const HttpCompletion &c) { *done = c; });
        task->resume();
        return done;
    };
    auto old = beginRequest();
    auto onOld = start(old);
    ASSERT_TRUE(server.waitForRequests(1));
    scheduler->advance(300);
    auto current = beginRequest();
    auto onCurrent = start(current);
    ASSERT_TRUE(server.waitForRequests(2));
    ASSERT_EQ(transport().retired().size(), 1);

    int cancelledReaders = 0;
    transport().addReader(QUuid::createUuid(), [&] { ++cancelledReaders; });
    transport().addReader(QUuid::createUuid(), [&] { ++cancelledReaders; });

    transport().shutdown();
    EXPECT_FALSE(transport().acceptsRequests());
    EXPECT_EQ(cancelledReaders, 2);
    ASSERT_TRUE(throttle->isStopped());
    const auto *stop = errorAs<HttpError>(throttle->stoppedError());
    ASSERT_TRUE(stop);
    EXPECT_TRUE(stop->isExplicitlyCancelled());
    // Completions come through the event loop, so both slots are awaited before their errors are
    // read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return onOld->has_value() && onCurrent->has_value(); }, 5000));
    for (const auto &done : {onOld, onCurrent}) {
        const auto *error = errorAs<HttpError>((*done)->error);
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->isExplicitlyCancelled());
    }

    // A request made afterwards fails in the throttle at once.
    auto late = start(transport().current());
    ASSERT_TRUE(QTest::qWaitFor([&] { return late->has_value(); }, 5000));
    const auto *lateError = errorAs<HttpError>((*late)->error);
    ASSERT_TRUE(lateError);
    // This differs from the explicit cancellation above: the stopped throttle, acting as the
    // session's interceptor, rejects the request before it is sent.
    EXPECT_EQ(lateError->kind(), HttpError::Kind::requestAdaptationFailed);
}

} // namespace
