#include "EventLoopWait.h"
#include "FakeHttpServer.h"
#include "ManualScheduler.h"
#include "Infrastructures/Http/HttpError.h"
#include "Infrastructures/Http/HttpSession.h"
#include "Managers/NicoManager/ConnectionDiagnostics.h"
#include "Managers/NicoManager/NdgrStreamTimeout.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

// One streamed request against the fake server, watched by a time-out whose
// deadlines run on the same manual clock as the server's delays.
class NdgrStreamTimeoutTest : public ::testing::Test
{
protected:
    void SetUp() override { server.setScheduler(scheduler); }

    // A request still open reports its end later, from the event loop, to
    // the callbacks that capture this fixture: it must end while it lives.
    void TearDown() override
    {
        if (task && !completion) {
            task->cancel();
            EXPECT_TRUE(waitForCompletion());
        }
    }

    void start(NdgrStreamTimeout::Limits limits, const QString &path)
    {
        timeout = NdgrStreamTimeout::create(
            limits, [this] { return active; }, [this](const QString &line) { lines << line; }, scheduler);
        HttpRequest request = HttpRequest::get(server.url(path));
        request.timeoutInterval = 0; // only the time-out under test ends the request
        task = session->streamRequest(request);
        timeout->attach(task, [this](const HttpResponse &response) {
            statuses << response.statusCode;
            return HttpTask::ResponseDisposition::allow;
        });
        task->onStream([this](const QByteArray &piece) {
            timeout->noteData(piece);
            pieces << piece;
        });
        task->onComplete([this](const HttpCompletion &c) { completion = c; });
        task->resume();
        ASSERT_TRUE(server.waitForRequests(1));
    }

    bool waitForPieces(int count) { return waitUntil([&] { return pieces.size() >= count; }, 5000); }
    bool waitForCompletion() { return waitUntil([&] { return completion.has_value(); }, 5000); }

    // Moves the clock: deadlines that fall due fire at once, and the server's
    // scheduled sends go out; the client reads them when the test waits for them.
    void advance(double seconds) { scheduler->advance(seconds); }

    QStringList linesWith(const QString &part) const { return lines.filter(part); }

    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    FakeHttpServer server;
    std::shared_ptr<HttpSession> session = HttpSession::create();
    std::shared_ptr<NdgrStreamTimeout> timeout;
    std::shared_ptr<HttpTask> task;
    bool active = true;
    QStringList lines;
    QList<QByteArray> pieces;
    QList<int> statuses;
    std::optional<HttpCompletion> completion;
};

TEST_F(NdgrStreamTimeoutTest, SilentHeadersExpireAtTheLimitAndMapToATimeOut)
{
    server.on("GET", "/view").respond(FakeHttpResponse::hangWithoutAnswer());
    start({60.0, 60.0}, QStringLiteral("/view"));
    advance(59.9);
    EXPECT_TRUE(lines.isEmpty());
    advance(0.2);
    ASSERT_EQ(lines, QStringList{QStringLiteral("ヘッダー待ち期限到達: 上限=60.0秒, 当該HTTPの中止を要求")});
    ASSERT_TRUE(waitForCompletion());
    // Only the transfer was cancelled, so the request may still be retried.
    EXPECT_FALSE(task->isCancelled());
    EXPECT_EQ(ConnectionDiagnostics::errorSummary(completion->error),
              QStringLiteral("通信失敗(NSURLErrorDomain(code=-999))"));

    const ErrorPtr mapped = timeout->mapCompletionError(completion->error);
    EXPECT_EQ(lines.last(), QStringLiteral("ヘッダー待ちタイムアウト: 上限=60.0秒, 終了原因を確認"));
    EXPECT_EQ(ConnectionDiagnostics::errorSummary(mapped), QStringLiteral("通信失敗(NSURLErrorDomain(code=-1001))"));
    EXPECT_TRUE(ConnectionDiagnostics::isRetryable(mapped));
    EXPECT_FALSE(timeout->isArmed());
}

TEST_F(NdgrStreamTimeoutTest, BodyLimitCountsFromTheLastNonEmptyPiece)
{
    server.on("GET", "/segment")
        .respond(FakeHttpResponse::stream().chunk("a").delay(29.5).chunk("b").delay(29.5).chunk("c").hang());
    start({10.0, 30.0}, QStringLiteral("/segment"));
    ASSERT_TRUE(waitForPieces(1));
    advance(20);
    timeout->noteData(QByteArray()); // an empty event is no progress
    advance(9.5);
    ASSERT_TRUE(waitForPieces(2)); // 29.5 s after the first: just inside
    advance(29.5);
    ASSERT_TRUE(waitForPieces(3));
    advance(29.9);
    EXPECT_TRUE(lines.isEmpty());
    advance(0.2); // 30.1 s of silence: just outside
    EXPECT_EQ(lines, QStringList{QStringLiteral("本文待ち期限到達: 上限=30.0秒, 当該HTTPの中止を要求")});
    ASSERT_TRUE(waitForCompletion());
    timeout->mapCompletionError(completion->error);
    EXPECT_EQ(lines.last(), QStringLiteral("本文待ちタイムアウト: 上限=30.0秒, 終了原因を確認"));
}

TEST_F(NdgrStreamTimeoutTest, EmptyPiecesDoNotHoldTheDeadlineOff)
{
    server.on("GET", "/segment").respond(FakeHttpResponse::stream().chunk("a").hang());
    start({10.0, 30.0}, QStringLiteral("/segment"));
    ASSERT_TRUE(waitForPieces(1));
    for (int i = 0; i < 5; ++i) {
        advance(5);
        timeout->noteData(QByteArray());
    }
    advance(5.1);
    EXPECT_EQ(linesWith(QStringLiteral("本文待ち期限到達")).size(), 1);
}

TEST_F(NdgrStreamTimeoutTest, RefusedStatusDisarms)
{
    server.on("GET", "/segment").respond(FakeHttpResponse::text(404, "missing"));
    start({10.0, 30.0}, QStringLiteral("/segment"));
    ASSERT_TRUE(waitForCompletion());
    EXPECT_EQ(statuses, QList<int>{404});
    EXPECT_FALSE(timeout->isArmed());
    advance(100);
    EXPECT_TRUE(lines.isEmpty());
    EXPECT_EQ(timeout->mapCompletionError(completion->error), completion->error);
    EXPECT_TRUE(lines.isEmpty());
}

TEST_F(NdgrStreamTimeoutTest, OwnerCancellationIsNeitherTimedNorMapped)
{
    server.on("GET", "/view").respond(FakeHttpResponse::hangWithoutAnswer());
    start({60.0, 60.0}, QStringLiteral("/view"));
    task->cancel();
    ASSERT_TRUE(waitForCompletion());
    advance(120);
    EXPECT_EQ(timeout->mapCompletionError(completion->error), completion->error);
    EXPECT_TRUE(lines.isEmpty());
}

TEST_F(NdgrStreamTimeoutTest, InactiveAttemptIsNotWatched)
{
    server.on("GET", "/view").respond(FakeHttpResponse::hangWithoutAnswer());
    active = false;
    start({60.0, 60.0}, QStringLiteral("/view"));
    EXPECT_FALSE(timeout->isArmed());
    advance(120);
    EXPECT_TRUE(lines.isEmpty());
}

TEST_F(NdgrStreamTimeoutTest, OtherEndingsKeepTheirOwnError)
{
    server.on("GET", "/view").respond(FakeHttpResponse::hangWithoutAnswer());
    start({60.0, 60.0}, QStringLiteral("/view"));

    // A system time-out while a phase runs is reported and passed on as it is.
    const ErrorPtr systemTimeOut = HttpError::sessionTaskFailed(UrlError::make(UrlError::timedOut));
    EXPECT_EQ(timeout->mapCompletionError(systemTimeOut), systemTimeOut);
    EXPECT_EQ(lines, QStringList{QStringLiteral("ヘッダー待ちタイムアウト: 上限=60.0秒, 終了原因を確認")});
    task->cancel();
    ASSERT_TRUE(waitForCompletion());

    // After an expiry, an end for another reason is noted and not converted.
    lines.clear();
    completion.reset();
    server.clearRequests();
    server.on("GET", "/view2").respond(FakeHttpResponse::hangWithoutAnswer());
    start({60.0, 60.0}, QStringLiteral("/view2"));
    advance(60.1);
    const ErrorPtr lost = HttpError::sessionTaskFailed(UrlError::make(UrlError::networkConnectionLost));
    EXPECT_EQ(timeout->mapCompletionError(lost), lost);
    EXPECT_EQ(lines.last(),
              QStringLiteral("ヘッダー待ち期限到達後の終了: 通信失敗(NSURLErrorDomain(code=-1005)), タイムアウトへの変換なし"));
    ASSERT_TRUE(waitForCompletion());
}

} // namespace
