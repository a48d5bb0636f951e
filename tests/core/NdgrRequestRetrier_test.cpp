/*
 * Runs request retrying against a fake HTTP server and checks both the decisions and the exact log
 * lines. A test either hands a made-up error straight to the retrier through decide(), or sends a
 * real request through request(), where it passes the session's throttle, meets a scripted answer
 * and may come back to the retrier. The server, session, throttle and time-out share one manual
 * clock, so waits pass only when a test advances it, while network traffic is awaited in real
 * time. After a finished transfer the test calls noteCompletion(), as a reader would, to obtain
 * the closing attempt and recovery lines.
 */
#include "FakeHttpServer.h"
#include "LogCapture.h"
#include "ManualScheduler.h"
#include "Infrastructures/Http/HttpError.h"
#include "Infrastructures/Http/HttpSession.h"
#include "Managers/NicoManager/ConnectionDiagnostics.h"
#include "Managers/NicoManager/NdgrRequestRetrier.h"
#include "Managers/NicoManager/NdgrRequestThrottle.h"
#include "Managers/NicoManager/NdgrStreamTimeout.h"
#include "Managers/NicoManager/NdgrTransport.h"

#include <QStringList>
#include <QtTest/QTest>
#include <gtest/gtest.h>
#include <random>

namespace {

using Renewal = NdgrRequestRetrier::ConnectionRenewal;

// Wraps the code the way a failed session task reports it. The wrapper matters: the retrier
// retries a wrapped time-out but lets a bare UrlError with the same code stand.
ErrorPtr transferFailure(UrlError::Code code)
{
    return HttpError::sessionTaskFailed(UrlError::make(code));
}

// A retrier with its throttle, time-out and HTTP session on one manual clock,
// reporting like the stream client's request label sink.
class NdgrRequestRetrierTest : public ::testing::Test
{
protected:
    // Without the shared clock the server would not follow the time that the tests advance by
    // hand.
    void SetUp() override { server.setScheduler(scheduler); }

    // The last argument supplies one random bit per jittered delay. It comes from the seeded
    // generator below, so a test can run a second generator with the same seed and predict each
    // delay.
    std::shared_ptr<NdgrRequestRetrier> makeRetrier(NdgrRequestRetrier::Policy policy = {})
    {
        return NdgrRequestRetrier::create([this](const QString &line) { lines << line; }, throttle, timeout, policy,
                                          [this] { return (jitter() & 1) == 1; });
    }

    // The throttle becomes the session's gate: a request is held there during a 429 cool-down and
    // fails there once the throttle has stopped.
    std::shared_ptr<HttpSession> makeSession()
    {
        HttpSessionConfiguration configuration = HttpSessionConfiguration::defaultConfiguration();
        configuration.scheduler = scheduler;
        return NdgrTransport::makeSession(configuration, throttle);
    }

    // What a reader does with one request: time-out attached, pieces counted,
    // completion kept.
    struct Run {
        std::shared_ptr<HttpTask> task;
        // Summed over the attempts of one task, so a retried request counts the bytes of the
        // broken attempt as well.
        qint64 bytes = 0;
        // Stays empty until the task has ended for good; an attempt that is going to be retried
        // does not set it.
        std::optional<HttpCompletion> completion;
    };
    // Starts a request and returns at once; the caller follows it through the Run. The handlers
    // capture the fixture, so a test should see the task end before it returns.
    std::shared_ptr<Run> request(const std::shared_ptr<HttpSession> &session, const QString &path,
                                 const std::shared_ptr<NdgrRequestRetrier> &retrier)
    {
        auto run = std::make_shared<Run>();
        HttpRequest get = HttpRequest::get(server.url(path));
        // The time limits checked in these tests come from the attached NdgrStreamTimeout, for
        // example the 10 second wait for headers.
        get.timeoutInterval = 0;
        run->task = session->streamRequest(get, retrier);
        timeout->attach(run->task, {});
        // The run owns the task and the task owns its handlers. A strong pointer in a handler
        // would close that circle and keep both alive.
        std::weak_ptr<Run> weakRun = run;
        run->task->onStream([this, weakRun](const QByteArray &piece) {
            // Tells the time-out about the piece even if the run is already gone, since the
            // time-out belongs to the fixture and not to the run.
            timeout->noteData(piece);
            if (auto run = weakRun.lock())
                run->bytes += piece.size();
        });
        run->task->onComplete([this, weakRun](const HttpCompletion &c) {
            // Disarming comes first, so that once a test sees a completion the time-out no longer
            // watches this request.
            timeout->disarm();
            if (auto run = weakRun.lock())
                run->completion = c;
        });
        // Resumed last, with both handlers and the time-out in place, so no piece or completion
        // can arrive unobserved.
        run->task->resume();
        return run;
    }

    // Runs the Qt event loop for up to 5 real seconds and stops as soon as the condition holds.
    // The manual clock does not move meanwhile.
    bool waitFor(const std::function<bool()> &condition) { return QTest::qWaitFor(condition, 5000); }
    bool waitForCompletion(const Run &run) { return waitFor([&] { return run.completion.has_value(); }); }

    // Asks for a decision without any transfer having failed. The retrier has to answer before
    // decide() returns, because the callback writes to a local variable; a missing answer fails
    // the test and reads as doNotRetry.
    RetryDecision decide(const std::shared_ptr<NdgrRequestRetrier> &retrier, const std::shared_ptr<HttpTask> &task,
                         const ErrorPtr &error)
    {
        std::optional<RetryDecision> decision;
        retrier->decide(task, error, [&](RetryDecision d) { decision = d; });
        EXPECT_TRUE(decision.has_value());
        return decision.value_or(RetryDecision::doNotRetry());
    }

    // Declared ahead of the throttle and the time-out, whose initializers below already use it.
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    FakeHttpServer server;
    QStringList lines;
    // Kept apart from the lines of the retrier and the time-out, so tests can count those without
    // the throttle's messages in between.
    QStringList throttleLines;
    std::mt19937 jitter{20261221};
    std::shared_ptr<NdgrRequestThrottle> throttle = NdgrRequestThrottle::create(
        {}, [this](const QString &line) { throttleLines << line; }, {}, scheduler);
    // The first number is the limit for the response headers in seconds: a request that hangs is
    // ended when the clock has advanced by 10.
    std::shared_ptr<NdgrStreamTimeout> timeout = NdgrStreamTimeout::create(
        {10.0, 30.0}, [] { return true; }, [this](const QString &line) { lines << line; }, scheduler);
};

TEST_F(NdgrRequestRetrierTest, NetworkFailuresShareOneAllowanceWithJitteredDelays)
{
    // Has to exist before the first decision, because the debug messages checked at the end are
    // written while deciding.
    LogCapture log;
    auto retrier = makeRetrier();
    // The unresumed request stands for the one that failed.
    auto task = makeSession()->streamRequest(HttpRequest::get(server.url(QStringLiteral("/segment"))), retrier);
    // Same seed as the fixture's generator. Both stay in step only if the retrier draws exactly
    // one number per jittered delay and none for the first failure.
    std::mt19937 expectedJitter{20261221};
    // An odd draw lengthens the delay by half and an even one halves it, so the third failure
    // waits 1.125 * 1.5 = 1.6875 or 1.125 * 0.5 = 0.5625 seconds.
    const auto factor = [&] { return (expectedJitter() & 1) ? 1.5 : 0.5; };

    struct Step {
        UrlError::Code code;
        RetryDecision::Kind kind;
        double delay; // before the factor
        bool jittered;
    };
    // The base delay grows by half each time: 0.5, 0.75, 1.125, 1.6875, 2.53125. Mixing the two
    // codes shows that time-outs and lost connections use up the same five retries and advance the
    // same delay.
    const std::vector<Step> steps{
        {UrlError::timedOut, RetryDecision::Kind::doNotRetryWithError, 0.5, false},
        {UrlError::networkConnectionLost, RetryDecision::Kind::retryWithDelay, 0.75, true},
        {UrlError::networkConnectionLost, RetryDecision::Kind::retryWithDelay, 1.125, true},
        {UrlError::timedOut, RetryDecision::Kind::doNotRetryWithError, 1.6875, true},
        {UrlError::networkConnectionLost, RetryDecision::Kind::retryWithDelay, 2.53125, true},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        const auto &step = steps[i];
        // factor() is called only for jittered steps; calling it for the first one would shift all
        // later expected draws.
        const double delay = step.jittered ? step.delay * factor() : step.delay;
        const auto decision = decide(retrier, task, transferFailure(step.code));
        ASSERT_EQ(decision.kind, step.kind) << "failure " << i + 1;
        // A lost connection is retried by the session itself, so its delay is in the decision. A
        // time-out ends the request, so its delay travels inside the error.
        if (step.kind == RetryDecision::Kind::retryWithDelay) {
            EXPECT_DOUBLE_EQ(decision.delay, delay) << "failure " << i + 1;
        } else {
            // A time-out asks for a fresh session instead.
            const auto *renewal = errorAs<Renewal>(decision.error);
            ASSERT_TRUE(renewal) << "failure " << i + 1;
            EXPECT_DOUBLE_EQ(renewal->delay(), delay);
        }
        // The line shows the delay after jitter, rounded to three decimals, while the checks above
        // compare the full value.
        EXPECT_EQ(lines.last(), QStringLiteral("%1回目の再試行を実行: 通信失敗(NSURLErrorDomain(code=%2)), 上限=5回, 待機=%3秒")
                                    .arg(i + 1)
                                    .arg(int(step.code))
                                    .arg(QString::number(delay, 'f', 3)));
    }
    EXPECT_EQ(lines.first(), QStringLiteral("1回目の再試行を実行: 通信失敗(NSURLErrorDomain(code=-1001)), 上限=5回, 待機=0.500秒"));

    // With five retries spent, even a time-out gets no renewal: the very same error object comes
    // back, so the caller sees the original cause.
    const ErrorPtr sixth = transferFailure(UrlError::timedOut);
    const auto decision = decide(retrier, task, sixth);
    EXPECT_EQ(decision.kind, RetryDecision::Kind::doNotRetryWithError);
    EXPECT_EQ(decision.error, sixth);
    EXPECT_EQ(lines.last(), QStringLiteral("再試行上限に到達: 通信失敗(NSURLErrorDomain(code=-1001)), 上限=5回"));
    // The refused sixth failure is not counted as a retry.
    EXPECT_EQ(retrier->networkRetries(), 5);
    EXPECT_TRUE(log.contains(Logger::Level::debug, QStringLiteral("RequestRetrier > perform retry")));
    EXPECT_TRUE(log.contains(Logger::Level::debug,
                             QStringLiteral("RequestRetrier > error: 通信失敗(NSURLErrorDomain(code=-1001))")));
    task->cancel();
}

TEST_F(NdgrRequestRetrierTest, OtherFailuresStandAndRenewalCanBeSwitchedOff)
{
    auto retrier = makeRetrier();
    auto task = makeSession()->streamRequest(HttpRequest::get(server.url(QStringLiteral("/segment"))), retrier);
    // Status errors other than 429 and a refused connection are final here. The last entry has the
    // time-out code but lacks the HttpError wrapper, which is enough to make it final too.
    const std::vector<std::pair<ErrorPtr, QString>> standing{
        {HttpError::unacceptableStatusCode(404), QStringLiteral("HTTP 404")},
        {HttpError::unacceptableStatusCode(503), QStringLiteral("HTTP 503")},
        {transferFailure(UrlError::cannotConnectToHost), QStringLiteral("通信失敗(NSURLErrorDomain(code=-1004))")},
        {UrlError::make(UrlError::timedOut), QStringLiteral("NSURLErrorDomain(code=-1001)")},
    };
    for (const auto &[error, summary] : standing) {
        EXPECT_EQ(decide(retrier, task, error).kind, RetryDecision::Kind::doNotRetry) << summary.toStdString();
        // Both counters remain at 0 through the loop, so a failure that is left standing uses up
        // none of the allowance.
        EXPECT_EQ(lines.last(), QStringLiteral("再試行対象外: ") + summary
                                    + QStringLiteral(" (通信再試行済み=0回, 総再試行済み（429含む）=0回)"));
    }

    NdgrRequestRetrier::Policy plain;
    plain.renewConnectionOnTimeout = false;
    // A new retrier starts with its full allowance, so this time-out is its first failure and gets
    // the plain 0.5 second delay, now as an ordinary retry on the same session.
    auto noRenewal = makeRetrier(plain);
    const auto decision = decide(noRenewal, task, transferFailure(UrlError::timedOut));
    EXPECT_EQ(decision.kind, RetryDecision::Kind::retryWithDelay);
    EXPECT_DOUBLE_EQ(decision.delay, 0.5);
    task->cancel();
}

TEST_F(NdgrRequestRetrierTest, RenewalDelayIsReadOnlyFromARenewalRetryFailure)
{
    auto retrier = makeRetrier();
    auto task = makeSession()->streamRequest(HttpRequest::get(server.url(QStringLiteral("/segment"))), retrier);
    // A delay is returned only when there is a task and the error is a requestRetryFailed whose
    // retry error is a Renewal. The four refusals break this in turn: no error, an unwrapped
    // failure, a retry failure with another cause, and no task.
    EXPECT_FALSE(retrier->renewalDelay(task, nullptr));
    EXPECT_FALSE(retrier->renewalDelay(task, transferFailure(UrlError::timedOut)));
    EXPECT_FALSE(retrier->renewalDelay(
        task, HttpError::requestRetryFailed(transferFailure(UrlError::timedOut), transferFailure(UrlError::timedOut))));
    EXPECT_FALSE(retrier->renewalDelay(nullptr, HttpError::requestRetryFailed(Renewal::make(0.5), nullptr)));
    // Refused calls leave the count alone. The accepted call below raises it to 1, so reading the
    // delay also books the renewal as a retry for the request that follows.
    EXPECT_EQ(retrier->previousRequestRetries(), 0);
    EXPECT_EQ(retrier->renewalDelay(task, HttpError::requestRetryFailed(Renewal::make(0.75), nullptr)), 0.75);
    EXPECT_EQ(retrier->previousRequestRetries(), 1);
    task->cancel();
}

TEST_F(NdgrRequestRetrierTest, CancelledRequestIsNotRetriedNorReported)
{
    auto retrier = makeRetrier();
    auto session = makeSession();
    server.on("GET", "/view").respond(FakeHttpResponse::hangWithoutAnswer());
    auto run = request(session, QStringLiteral("/view"), retrier);
    // Waits until the request has reached the server, so that the cancellation hits a running
    // transfer with an armed time-out.
    ASSERT_TRUE(server.waitForRequests(1));
    ASSERT_TRUE(timeout->isArmed());
    run->task->cancel();
    std::optional<RetryDecision> decision;
    // Goes through retry(), the entry point that takes the session, and not through decide(). The
    // answer may come later, hence the wait.
    retrier->retry(run->task, *session, transferFailure(UrlError::cancelled), [&](RetryDecision d) { decision = d; });
    ASSERT_TRUE(waitFor([&] { return decision.has_value(); }));
    EXPECT_EQ(decision->kind, RetryDecision::Kind::doNotRetry);
    EXPECT_FALSE(timeout->isArmed());
    // Neither an attempt line nor a refusal is written, although the retrier was given a failure.
    EXPECT_TRUE(lines.isEmpty());
    ASSERT_TRUE(waitForCompletion(*run));
}

TEST_F(NdgrRequestRetrierTest, RateLimitedRequestWaitsInTheThrottleAndRecovers)
{
    // Answers are used up in order: the first attempt gets the 429 and the retry gets the three
    // bytes.
    server.on("GET", "/segment")
        .respond(FakeHttpResponse::status(429).header("Retry-After", "2"))
        .respond(FakeHttpResponse::stream().chunk("abc"));
    auto retrier = makeRetrier();
    auto run = request(makeSession(), QStringLiteral("/segment"), retrier);
    // One held request in the throttle shows that the 429 was handled and the same request has
    // come back to the gate.
    ASSERT_TRUE(waitFor([&] { return throttle->pendingCount() == 1; }));
    // The server asks for 2 seconds, but the first step delay of 10 is longer and wins.
    EXPECT_EQ(throttleLines.last(), QStringLiteral("NDGR HTTP 429: 取得を一時停止、待機=10.0秒, 待機回数=1/4, "
                                                   "Retry-After秒=2.0, 再開後の取得間隔=0.01秒"));
    // Only the measured attempt is written here; the retrier's own numbered retry line is absent
    // because the throttle decides this wait.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("HTTP試行計測: 試行=1, 結果=HTTP 429, 通信世代=1, task全体=")))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(", status=429"))) << lines[0].toStdString();

    // Ends the cool-down, which lets the held request leave for its second attempt.
    scheduler->advance(10);
    ASSERT_TRUE(waitForCompletion(*run));
    ASSERT_FALSE(run->completion->error) << run->completion->error->description().toStdString();
    EXPECT_EQ(server.requests(QStringLiteral("/segment")).size(), 2);

    retrier->noteCompletion(run->task, nullptr, run->bytes);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("HTTP試行計測: 試行=2, 結果=成功, 通信世代=1, task全体=")));
    // A retry after a 429 counts in the total but not among the network retries, so it takes
    // nothing from the allowance of five.
    EXPECT_EQ(lines[2], QStringLiteral("HTTP再試行で回復, 通信再試行済み=0回, 総再試行済み（429含む）=1回, 受信=3bytes"));
}

TEST_F(NdgrRequestRetrierTest, TooLongAServerWaitEndsTheRequestAndTheConnection)
{
    // Just above the longest accepted wait of 300 seconds, so the throttle stops at once and does
    // not begin a cool-down.
    server.on("GET", "/segment").respond(FakeHttpResponse::status(429).header("Retry-After", "300.5"));
    auto retrier = makeRetrier();
    auto session = makeSession();
    auto run = request(session, QStringLiteral("/segment"), retrier);
    ASSERT_TRUE(waitForCompletion(*run));

    const ErrorPtr error = run->completion->error;
    const auto *http = errorAs<HttpError>(error);
    ASSERT_TRUE(http);
    // The outer error says that retrying failed, while the summary below looks through it to the
    // cause given by the throttle.
    EXPECT_EQ(http->kind(), HttpError::Kind::requestRetryFailed);
    EXPECT_EQ(ConnectionDiagnostics::errorSummary(error), QStringLiteral("HTTP 429: サーバー指定の待機時間が上限を超過"));
    EXPECT_FALSE(ConnectionDiagnostics::isRetryable(error));
    EXPECT_TRUE(throttleLines.contains(QStringLiteral("NDGR HTTP 429: Retry-After=300.5秒が待機上限を超過、取得を中止")));

    // Later requests of the connection fail in the gate with the same cause.
    auto later = request(session, QStringLiteral("/segment"), retrier);
    ASSERT_TRUE(waitForCompletion(*later));
    const auto *adaptation = errorAs<HttpError>(later->completion->error);
    ASSERT_TRUE(adaptation);
    EXPECT_EQ(adaptation->kind(), HttpError::Kind::requestAdaptationFailed);
    EXPECT_EQ(ConnectionDiagnostics::errorSummary(later->completion->error),
              QStringLiteral("HTTP 429: サーバー指定の待機時間が上限を超過"));
    // The count stays at 1 because the later request was refused before it reached the network.
    EXPECT_EQ(server.requests(QStringLiteral("/segment")).size(), 1);
}

// The recovery line is written only for a request that ended well.
TEST_F(NdgrRequestRetrierTest, LostConnectionIsRetriedOnTheSameSession)
{
    struct Case {
        const char *name;
        // The reader's own verdict, passed to noteCompletion(). A transfer can end well over HTTP
        // and still leave a frame incomplete.
        ErrorPtr streamError;
        QString result;
        bool recovers;
    };
    const std::vector<Case> cases{
        {"clean end", nullptr, QStringLiteral("成功"), true},
        {"body cut inside a frame", makeError<SystemError>(QStringLiteral("Mivolta.NdgrStreamError"), 2),
         QStringLiteral("NDGRフレーム途中で受信終了"), false},
    };
    // The fixture is shared by the cases, so the lines and recorded requests are cleared, and each
    // case has its own path, such as /segment-clean-end, and a retrier with fresh counters.
    for (const auto &c : cases) {
        lines.clear();
        server.clearRequests();
        const QString path = QStringLiteral("/segment-") + QString::fromLatin1(c.name).replace(' ', '-');
        server.on("GET", path)
            .respond(FakeHttpResponse::stream().chunk("ab").closeAbruptly())
            .respond(FakeHttpResponse::stream().chunk("cd"));
        auto retrier = makeRetrier();
        auto run = request(makeSession(), path, retrier);
        // The second line is the retry decision. Waiting for it ensures that the retry is already
        // scheduled before the clock advances.
        ASSERT_TRUE(waitFor([&] { return lines.size() == 2; })) << c.name << ": " << lines.join('\n').toStdString();
        EXPECT_TRUE(lines[0].startsWith(
            QStringLiteral("HTTP試行計測: 試行=1, 結果=通信失敗(NSURLErrorDomain(code=-1005)), 通信世代=1, ")));
        EXPECT_EQ(lines[1], QStringLiteral("1回目の再試行を実行: 通信失敗(NSURLErrorDomain(code=-1005)), 上限=5回, 待機=0.500秒"));
        scheduler->advance(0.5);
        ASSERT_TRUE(waitForCompletion(*run)) << c.name;
        ASSERT_FALSE(run->completion->error) << c.name;
        // The retry took place inside the same task, which is why the transport generation in the
        // lines stays 1.
        EXPECT_EQ(run->task->retryCount(), 1);

        retrier->noteCompletion(run->task, c.streamError, run->bytes);
        EXPECT_TRUE(lines[2].startsWith(QStringLiteral("HTTP試行計測: 試行=2, 結果=") + c.result + QStringLiteral(", 通信世代=1, ")))
            << c.name << ": " << lines[2].toStdString();
        // Four lines are attempt, retry, attempt and recovery. With a stream error the last is
        // left out, even though the HTTP retry itself worked.
        EXPECT_EQ(lines.size(), c.recovers ? 4 : 3) << c.name;
        if (c.recovers) {
            // Two bytes came before the break and two after it, hence 4.
            EXPECT_EQ(lines[3], QStringLiteral("HTTP再試行で回復, 通信再試行済み=1回, 総再試行済み（429含む）=1回, 受信=4bytes"));
        }
    }
}

TEST_F(NdgrRequestRetrierTest, TimedOutRequestAsksForARenewalAndTheNextOneCountsItsRetry)
{
    server.on("GET", "/view")
        .respond(FakeHttpResponse::hangWithoutAnswer())
        .respond(FakeHttpResponse::stream().chunk("entry"));
    auto retrier = makeRetrier();
    auto first = request(makeSession(), QStringLiteral("/view"), retrier);
    // The clock may advance only after the request is at the server, so that the limit that
    // expires is the one for the headers.
    ASSERT_TRUE(server.waitForRequests(1));
    scheduler->advance(10);
    ASSERT_TRUE(waitForCompletion(*first));
    ASSERT_GE(lines.size(), 4);
    // The order tells the story: the limit is reached, the end is confirmed as a time-out, the
    // attempt is measured, and then the retry is decided.
    EXPECT_EQ(lines[0], QStringLiteral("ヘッダー待ち期限到達: 上限=10.0秒, 当該HTTPの中止を要求"));
    EXPECT_EQ(lines[1], QStringLiteral("ヘッダー待ちタイムアウト: 上限=10.0秒, 終了原因を確認"));
    EXPECT_TRUE(lines[2].startsWith(
        QStringLiteral("HTTP試行計測: 試行=1, 結果=通信失敗(NSURLErrorDomain(code=-1001)), 通信世代=1, task全体=")))
        << lines[2].toStdString();
    EXPECT_EQ(lines[3], QStringLiteral("1回目の再試行を実行: 通信失敗(NSURLErrorDomain(code=-1001)), 上限=5回, 待機=0.500秒"));
    // Reading the delay here is a needed step: it carries the retry over, so the next request is
    // attempt 2.
    EXPECT_EQ(retrier->renewalDelay(first->task, first->completion->error), 0.5);

    // The reader starts the resource again on a fresh session.
    lines.clear();
    // The retrier is kept while the session is replaced. Its counters therefore survive, and the
    // new generation number marks which connection a line belongs to.
    retrier->setTransportGeneration(2);
    retrier->setReportsSuccessfulMetrics(true);
    auto second = request(makeSession(), QStringLiteral("/view"), retrier);
    ASSERT_TRUE(waitForCompletion(*second));
    ASSERT_FALSE(second->completion->error);
    retrier->noteCompletion(second->task, nullptr, second->bytes);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("HTTP試行計測: 試行=2, 結果=成功, 通信世代=2, task全体=")));
    // Five bytes are the word sent by the second request; the first one received nothing.
    EXPECT_EQ(lines[1], QStringLiteral("HTTP再試行で回復, 通信再試行済み=1回, 総再試行済み（429含む）=1回, 受信=5bytes"));
}

TEST_F(NdgrRequestRetrierTest, FirstTimeSuccessIsMeasuredOnlyOnARenewedSession)
{
    server.on("GET", "/segment").always(FakeHttpResponse::stream().chunk("x"));
    auto retrier = makeRetrier();
    auto session = makeSession();
    auto plain = request(session, QStringLiteral("/segment"), retrier);
    ASSERT_TRUE(waitForCompletion(*plain));
    retrier->noteCompletion(plain->task, nullptr, plain->bytes);
    // A first attempt that succeeds on the original connection writes nothing at all.
    EXPECT_TRUE(lines.isEmpty());

    // These two settings alone change the reporting; the test goes on using the same session
    // object.
    retrier->setTransportGeneration(2);
    retrier->setReportsSuccessfulMetrics(true);
    auto renewed = request(session, QStringLiteral("/segment"), retrier);
    ASSERT_TRUE(waitForCompletion(*renewed));
    retrier->noteCompletion(renewed->task, nullptr, renewed->bytes);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("HTTP試行計測: 試行=1, 結果=成功, 通信世代=2, task全体=")));
    // The phases show 0.000 seconds because the manual clock is never advanced in this test.
    EXPECT_TRUE(lines[0].contains(QStringLiteral(", 取引=1/1, DNS=記録なし, 接続(TLS含む)=記録なし, TLS=記録なし, "
                                                 "送信=0.000秒, 応答待ち=0.000秒, 本文受信=0.000秒, protocol=http/1.1, "
                                                 "接続再利用=記録なし, 取得元=ネットワーク, ")))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(", status=200")));

    // A request whose transfer has not completed has no figures of its own.
    auto unstarted = session->streamRequest(HttpRequest::get(server.url(QStringLiteral("/segment"))), retrier);
    // Two requests have been measured before this one, so the line also shows that their figures
    // are not carried over to a task without its own.
    retrier->reportAttempt(*unstarted, nullptr);
    EXPECT_EQ(lines.last(), QStringLiteral("HTTP試行計測: 試行=1, 結果=成功, 通信世代=2, task計測なし（前の試行の計測値は使用しない）"));
    // The cancelled request holds its session until it has ended.
    bool ended = false;
    // The handler writes to a local variable, so the wait below has to see it called before the
    // test returns.
    unstarted->onComplete([&ended](const HttpCompletion &) { ended = true; });
    unstarted->cancel();
    EXPECT_TRUE(QTest::qWaitFor([&ended] { return ended; }, 5000));
}

} // namespace
