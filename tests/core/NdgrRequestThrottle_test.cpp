/*
 * Checks the gate that paces requests and holds them back after HTTP 429, without sending anything
 * over a network. Tests ask for permission through adapt(), report a 429 through rateLimitStep()
 * and report results through noteResult(), then advance a manual clock and look at who was
 * released and when. A 429 begins a cool-down and widens the interval between requests, and a long
 * run of successes narrows it again. Giving up or calling stop() is final: held and later requests
 * fail with the stored error.
 */
#include "Infrastructures/Http/HttpError.h"
#include "ManualScheduler.h"
#include "Managers/NicoManager/NdgrRequestThrottle.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

using Throttle = NdgrRequestThrottle;
using Failure = Throttle::Failure;
using Action = RetryDecision::Kind;

// Wall-clock time at the start of each fixture. The expected waits for HTTP dates depend on it, so
// 12:01:00 on this day means 60 seconds.
const QDateTime startDate(QDate(2026, 12, 21), QTime(12, 0), Qt::UTC); // a Monday

// What the gate answered to one request. While it is held, released is false, error is null and at
// is -1; a refusal sets error and at but leaves released false.
struct Held {
    bool released = false;
    ErrorPtr error;
    // Seconds since the fixture was made, not the scheduler's own uptime.
    double at = -1;
};

struct ThrottleFixture {
    // The throttle is made in the body, when all members already exist, because its callbacks
    // reach lines, waits and the scheduler. The last callback derives the date from the scheduler,
    // so wall-clock time and uptime advance together.
    explicit ThrottleFixture(Throttle::Policy policy = {})
    {
        throttle = Throttle::create(
            policy, [this](const QString &line) { lines << line; }, [this] { ++waits; }, scheduler,
            [this] { return startDate.addMSecs(qint64((scheduler->now() - startUptime) * 1000)); });
    }

    // The gate may answer during this call or much later, so the callback shares ownership of the
    // result. A caller that needs only the side effect can drop the returned pointer.
    std::shared_ptr<Held> send()
    {
        auto held = std::make_shared<Held>();
        throttle->adapt(request, [held, this](const AdaptResult &result) {
            held->released = !result.error;
            held->error = result.error;
            held->at = scheduler->now() - startUptime;
        });
        return held;
    }

    // Reports a 429 and returns the throttle's answer, which has to arrive before rateLimitStep()
    // returns. Beginning the cool-down does not requeue the request; a test that wants the retry
    // calls send() itself.
    RetryDecision hit429(const std::optional<QString> &retryAfter = std::nullopt, bool cancelled = false)
    {
        RetryDecision answer;
        answer.kind = Action::retryWithDelay; // none of the throttle's answers
        throttle->rateLimitStep(cancelled, retryAfter, [&](const RetryDecision &d) { answer = d; });
        return answer;
    }

    QStringList linesContaining(const QString &part) const { return lines.filter(part); }

    const HttpRequest request = HttpRequest::get(QUrl(QStringLiteral("http://127.0.0.1:9/view")));
    // Not zero, so that a time measured from the wrong origin shows up: the summary has to say
    // 1.499 seconds elapsed, not 1001.499.
    const double startUptime = 1000.0;
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>(startUptime);
    std::shared_ptr<Throttle> throttle;
    QStringList lines;
    // Counts cool-downs that were begun, through the throttle's second callback.
    int waits = 0;
};

TEST(NdgrRequestThrottleTest, WithoutIntervalRequestsLeaveAtOnceInOrder)
{
    ThrottleFixture f;
    std::vector<int> order;
    for (int i = 0; i < 3; ++i)
        f.throttle->adapt(f.request, [&order, i](const AdaptResult &result) {
            EXPECT_FALSE(result.error);
            order.push_back(i);
        });
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(f.throttle->sentRequests(), 3);
    // Without an interval the gate answers inside adapt() and schedules no wake-up.
    EXPECT_EQ(f.scheduler->pendingCount(), 0);
}

TEST(NdgrRequestThrottleTest, IntervalSpacesStartsAndCountsThePacingWait)
{
    Throttle::Policy policy;
    // Starts are due at 0, 0.5 and 1.0 seconds.
    policy.interval = 0.5;
    ThrottleFixture f(policy);
    auto first = f.send();
    auto second = f.send();
    auto third = f.send();
    EXPECT_TRUE(first->released);
    EXPECT_FALSE(second->released);
    // One millisecond short of the second start. The next step takes the clock to 1.499, past both
    // remaining starts.
    f.scheduler->advance(0.499);
    EXPECT_FALSE(second->released);
    f.scheduler->advance(1.0);
    // Both requests are released within one advance, yet each at its own due time and not at the
    // end of the jump.
    EXPECT_DOUBLE_EQ(second->at, 0.5);
    EXPECT_DOUBLE_EQ(third->at, 1.0);

    f.throttle->logSummary(QStringLiteral("履歴取得完了"));
    // The pacing wait is the time during which the gate held anything, 1.000 seconds. Adding up
    // the requests would give 0.5 + 1.0 = 1.5.
    EXPECT_EQ(f.lines.last(), QStringLiteral("NDGR取得集計: 履歴取得完了, 接続内経過=1.499秒, HTTP送信許可=3件（再試行含む）, "
                                             "速度制限待機=1.000秒, 429待機=0.000秒, 待機回数=0, 取得間隔=0.5秒"));
}

struct CooldownStep {
    std::optional<QString> retryAfter;
    double wait;     // expected cool-down length, seconds
    // Kept as text because it is compared with the end of the log line.
    QString interval; // expected interval afterwards
};

struct SequenceCase {
    const char *name;
    std::vector<CooldownStep> steps;
};

// Each 429 comes after the previous cool-down is over and a request has
// left again, so each one begins a new cool-down.
TEST(NdgrRequestThrottleTest, NewCooldownsFollowTheStepDelaysOrALongerRetryAfter)
{
    const QString inOneMinute = QStringLiteral("Mon, 21 Dec 2026 12:01:00 GMT");
    // The wait is the longer of the step delay and Retry-After. In the second case 120 beats 10,
    // and then 3 loses to 20: a cool-down set by the server still uses up its step. A past date or
    // unreadable text leaves the step delay in force.
    const std::vector<SequenceCase> cases{
        {"step delays", {{{}, 10, "0.01"}, {{}, 20, "0.02"}, {{}, 40, "0.04"}, {{}, 80, "0.08"}}},
        {"long Retry-After first", {{QStringLiteral("120"), 120, "0.01"}, {QStringLiteral("3"), 20, "0.02"}}},
        {"largest accepted wait", {{QStringLiteral("300"), 300, "0.01"}}},
        {"HTTP date a minute ahead", {{inOneMinute, 60, "0.01"}}},
        {"HTTP date in the past", {{QStringLiteral("Sun, 20 Dec 2026 12:00:00 GMT"), 10, "0.01"}}},
        {"unreadable Retry-After", {{QStringLiteral("soon"), 10, "0.01"}}},
    };
    for (const auto &c : cases) {
        // A new throttle for each case, because the step and the interval carry over from one
        // cool-down to the next.
        ThrottleFixture f;
        auto request = f.send();
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const auto &step = c.steps[i];
            const double hitAt = f.scheduler->now();
            const auto answer = f.hit429(step.retryAfter);
            EXPECT_EQ(answer.kind, Action::retry) << c.name << " step " << i;
            // Each step begins a cool-down of its own, so the callback count and the throttle's
            // count rise together.
            EXPECT_EQ(f.waits, int(i) + 1) << c.name;
            EXPECT_EQ(f.throttle->cooldownCount(), int(i) + 1) << c.name;
            const QString expectedLine = QStringLiteral("NDGR HTTP 429: 取得を一時停止、待機=%1秒, 待機回数=%2/4, ")
                                             .arg(QString::number(step.wait, 'f', 1))
                                             .arg(i + 1);
            EXPECT_TRUE(f.lines.last().startsWith(expectedLine)) << c.name << ": " << f.lines.last().toStdString();
            EXPECT_TRUE(f.lines.last().endsWith(QStringLiteral("再開後の取得間隔=") + step.interval + QStringLiteral("秒")))
                << c.name << ": " << f.lines.last().toStdString();

            // The HTTP client sends the request through the gate again; it
            // waits out the whole cool-down.
            request = f.send();
            // For a wait of 10 seconds this stops at 9.999, where the request must still be held.
            // The second advance ends at 10.999, past both the cool-down and the small new
            // interval.
            f.scheduler->advance(step.wait - 0.001);
            EXPECT_FALSE(request->released) << c.name << " step " << i;
            f.scheduler->advance(1.0);
            EXPECT_TRUE(request->released) << c.name << " step " << i;
            EXPECT_NEAR(f.scheduler->now() - hitAt, step.wait + 0.999, 1e-6);
            EXPECT_EQ(f.lines.last(), QStringLiteral("NDGR HTTP 429: 待機終了、同じ取得位置からHTTP再試行（視聴用WSを維持）, 取得間隔=")
                                          + step.interval + QStringLiteral("秒"))
                << c.name;
        }
    }
}

TEST(NdgrRequestThrottleTest, GivesUpAfterTheLastStepDelayOrTooLongAWait)
{
    {
        ThrottleFixture f;
        for (int i = 0; i < 4; ++i) {
            ASSERT_EQ(f.hit429().kind, Action::retry);
            f.send();
            // Longer than the largest step delay of 80 seconds, so the cool-down is over and the
            // next 429 begins a new one instead of extending this one.
            f.scheduler->advance(100);
        }
        const auto answer = f.hit429();
        EXPECT_EQ(answer.kind, Action::doNotRetryWithError);
        // The fifth 429 finds no step delay left. The waits stay at 4, and the throttle stops for
        // good.
        EXPECT_TRUE(Failure::is(answer.error, Failure::Case::rateLimitExhausted));
        EXPECT_EQ(f.waits, 4);
        EXPECT_EQ(f.linesContaining(QStringLiteral("NDGR HTTP 429: 待機再試行上限4回、取得を中止（接続全体の再試行なし）")).size(), 1);
        EXPECT_TRUE(f.throttle->isStopped());
        // Requests sent after giving up fail with the same cause and are not held.
        EXPECT_TRUE(Failure::is(f.send()->error, Failure::Case::rateLimitExhausted));
    }
    {
        ThrottleFixture f;
        // 300 seconds is still accepted elsewhere in these tests, while 300.5 ends it at the first
        // 429, before any cool-down is counted.
        const auto answer = f.hit429(QStringLiteral("300.5"));
        EXPECT_EQ(answer.kind, Action::doNotRetryWithError);
        EXPECT_TRUE(Failure::is(answer.error, Failure::Case::serverWaitTooLong));
        EXPECT_EQ(f.waits, 0);
        EXPECT_EQ(f.linesContaining(QStringLiteral("NDGR HTTP 429: Retry-After=300.5秒が待機上限を超過、取得を中止")).size(), 1);
        EXPECT_EQ(f.throttle->cooldownCount(), 0);
    }
}

TEST(NdgrRequestThrottleTest, A429DuringACooldownOnlyMovesItsEndLater)
{
    ThrottleFixture f;
    f.hit429();
    const double end = f.throttle->cooldownUntil();
    f.scheduler->advance(3);
    // Three seconds in, a wait of 5 would end at second 8, before the running cool-down's end at
    // second 10, so the end stays where it is.
    EXPECT_EQ(f.hit429(QStringLiteral("5")).kind, Action::retry);
    EXPECT_DOUBLE_EQ(f.throttle->cooldownUntil(), end);
    // A wait of 20 ends at second 23, later than 10, so the end moves.
    EXPECT_EQ(f.hit429(QStringLiteral("20")).kind, Action::retry);
    EXPECT_DOUBLE_EQ(f.throttle->cooldownUntil(), f.scheduler->now() + 20);
    // Extending is not a new cool-down: the step, the interval and the callback count stay as
    // after the first 429. Otherwise several requests refused together would use up the allowance
    // at once.
    EXPECT_EQ(f.throttle->cooldownCount(), 1);
    EXPECT_EQ(f.throttle->interval(), 0.01);
    EXPECT_EQ(f.waits, 1);
    EXPECT_EQ(f.lines.last(), QStringLiteral("NDGR HTTP 429: 取得を一時停止、待機=20.0秒, 待機回数=1/4, Retry-After秒=20.0, "
                                             "再開後の取得間隔=0.01秒"));
}

TEST(NdgrRequestThrottleTest, CancelledRequestIsNotRetriedAndNothingIsCounted)
{
    ThrottleFixture f;
    // Cancellation is looked at before the header, so no cool-down begins even though a valid wait
    // was given.
    const auto answer = f.hit429(QStringLiteral("5"), true);
    EXPECT_EQ(answer.kind, Action::doNotRetry);
    EXPECT_FALSE(answer.error);
    EXPECT_EQ(f.throttle->cooldownCount(), 0);
    EXPECT_TRUE(f.lines.isEmpty());
}

TEST(NdgrRequestThrottleTest, RetryAfterReadsDelaySecondsOrAnEnglishHttpDate)
{
    const QDateTime reference = startDate; // Monday 21 December 2026, 12:00:00 GMT
    struct Case {
        std::optional<QString> header;
        std::optional<double> seconds;
    };
    // Surrounding white space is ignored, but a number must be finite, not negative and stand
    // alone. A date needs English names, a weekday that fits, and GMT or UTC; one in the past
    // gives 0 and not a negative wait. The 100000 shows that reading applies no upper limit, which
    // is left to the 429 step.
    const std::vector<Case> cases{
        {std::nullopt, std::nullopt},
        {QStringLiteral(""), std::nullopt},
        {QStringLiteral("  \r\n"), std::nullopt},
        {QStringLiteral("120"), 120.0},
        {QStringLiteral(" 1.5\r\n"), 1.5},
        {QStringLiteral("0"), 0.0},
        {QStringLiteral("-3"), std::nullopt},
        {QStringLiteral("inf"), std::nullopt},
        {QStringLiteral("nan"), std::nullopt},
        {QStringLiteral("100000"), 100000.0},
        {QStringLiteral("12 seconds"), std::nullopt},
        {QStringLiteral("Mon, 21 Dec 2026 12:01:00 GMT"), 60.0},
        {QStringLiteral("Mon, 21 Dec 2026 11:59:00 GMT"), 0.0},
        {QStringLiteral("Fri, 01 Jan 2010 00:00:00 GMT"), 0.0},
        {QStringLiteral("Tue, 22 Dec 2026 12:00:00 UTC"), 86400.0},
        {QStringLiteral("Tue, 21 Dec 2026 12:01:00 GMT"), std::nullopt}, // 21 December is a Monday
        {QStringLiteral("Mon, 21 Dec 2026 12:01:00"), std::nullopt},
        {QStringLiteral("Mon, 32 Dec 2026 12:01:00 GMT"), std::nullopt},
        {QStringLiteral("Montag, 21 Dez 2026 12:01:00 GMT"), std::nullopt},
    };
    for (const auto &c : cases) {
        const auto seconds = Throttle::parseRetryAfter(c.header, reference);
        const std::string name = c.header ? c.header->toStdString() : std::string("(absent)");
        // Has to stop the test on a mismatch, since the expected value is dereferenced below.
        ASSERT_EQ(seconds.has_value(), c.seconds.has_value()) << name;
        if (seconds) {
            EXPECT_DOUBLE_EQ(*seconds, *c.seconds) << name;
        }
    }
}

// A throttle whose interval has been raised by four quick cool-downs, with
// its last cool-down over and a request released since.
struct SlowedThrottle : ThrottleFixture {
    // Static because the constructor needs the policy before the base object exists.
    static Throttle::Policy quickPolicy()
    {
        Throttle::Policy policy;
        policy.retryDelays = {1, 1, 1, 1};
        return policy;
    }
    SlowedThrottle() : ThrottleFixture(quickPolicy())
    {
        // Each round outlasts its 1 second cool-down, so the next 429 counts as new. The interval
        // doubles from 0.01 over 0.02 and 0.04 to 0.08, and all four allowed cool-downs are spent.
        for (int i = 0; i < 4; ++i) {
            hit429();
            send();
            scheduler->advance(2);
        }
    }
    // The clock advances before each report, so the stable time runs from the first success: 100
    // successes 0.5 seconds apart span 99 gaps, or 49.5 seconds.
    void succeed(int times, double secondsApart)
    {
        for (int i = 0; i < times; ++i) {
            scheduler->advance(secondsApart);
            throttle->noteResult(true);
        }
    }
};

TEST(NdgrRequestThrottleTest, StableRunHalvesTheIntervalDownToThePolicyFloor)
{
    SlowedThrottle f;
    ASSERT_EQ(f.throttle->interval(), 0.08);
    // One success short of the 100 required, although 49 seconds have passed and the 30 second
    // rule is already met.
    f.succeed(99, 0.5);
    EXPECT_EQ(f.throttle->interval(), 0.08);
    f.succeed(1, 0.5);
    EXPECT_EQ(f.throttle->interval(), 0.04);
    EXPECT_EQ(f.lines.last(), QStringLiteral("NDGR取得速度を回復: 取得間隔=0.08→0.04秒, 安定時間=49.500秒, 成功応答=100件, "
                                             "待機回数=4/4（上限は維持）"));

    // 100 quick successes are not enough before 30 seconds have passed.
    f.succeed(100, 0.01);
    // The hundred quick successes span 0.99 seconds, so this one stands at 29.99 and just misses
    // the limit. The next, at 30.99, halves the interval.
    f.succeed(1, 29.0);
    EXPECT_EQ(f.throttle->interval(), 0.04);
    f.succeed(1, 1.0);
    EXPECT_EQ(f.throttle->interval(), 0.02);

    f.succeed(100, 0.5);
    EXPECT_EQ(f.throttle->interval(), 0.01);
    f.succeed(100, 0.5);
    // Half of 0.01 would be 0.005, but this step goes straight to the policy's interval, which is
    // 0.
    EXPECT_EQ(f.throttle->interval(), 0.0);
    EXPECT_TRUE(f.lines.last().startsWith(QStringLiteral("NDGR取得速度を回復: 取得間隔=0.01→0.0秒")));

    // At the floor nothing is counted or written any more.
    const int linesBefore = int(f.lines.size());
    f.succeed(300, 0.5);
    EXPECT_EQ(f.lines.size(), linesBefore);
    // Recovering speed gives back no cool-downs; the limit of four applies to the whole life of
    // the throttle.
    EXPECT_EQ(f.throttle->cooldownCount(), 4);
}

TEST(NdgrRequestThrottleTest, FailureOrCooldownRestartsTheStableRun)
{
    SlowedThrottle f;
    f.succeed(99, 0.5);
    f.throttle->noteResult(false);
    // Had the failure not cleared the count, the first of these successes would have been the
    // hundredth and lowered the interval.
    f.succeed(99, 0.5);
    EXPECT_EQ(f.throttle->interval(), 0.08);
    f.succeed(1, 0.5);
    EXPECT_EQ(f.throttle->interval(), 0.04);
}

TEST(NdgrRequestThrottleTest, RecoveryLetsAWaitingRequestLeaveEarlier)
{
    Throttle::Policy policy = SlowedThrottle::quickPolicy();
    // With these two values a single success is enough to lower the interval.
    policy.stableResponseCount = 1;
    policy.stableDuration = 0;
    ThrottleFixture f(policy);
    f.hit429();
    f.send();
    f.scheduler->advance(1); // released at the end of the cool-down; interval 0.01
    auto next = f.send();
    EXPECT_FALSE(next->released);
    // The clock is not advanced between the hold and the release, so lowering the interval has to
    // recheck the waiting requests itself and not leave them to the old wake-up.
    f.throttle->noteResult(true); // 0.01 → 0.0
    EXPECT_TRUE(next->released);
}

TEST(NdgrRequestThrottleTest, StopFailsHeldRequestsInOrderOnce)
{
    Throttle::Policy policy;
    policy.interval = 1.0;
    ThrottleFixture f(policy);
    const ErrorPtr cancelled = HttpError::explicitlyCancelled();
    auto first = f.send();
    std::vector<int> order;
    for (int i = 0; i < 2; ++i)
        f.throttle->adapt(f.request, [&order, &cancelled, i](const AdaptResult &result) {
            // Held requests get the very error object given to stop(), not a copy or a wrapper.
            EXPECT_EQ(result.error, cancelled);
            order.push_back(i);
        });
    f.scheduler->advance(0.25);
    f.throttle->stop(cancelled);
    EXPECT_EQ(order, (std::vector<int>{0, 1}));
    // The wake-up for the next start is withdrawn along with the requests it was meant for.
    EXPECT_EQ(f.scheduler->pendingCount(), 0);
    ASSERT_EQ(f.lines.size(), 2);
    // The summary counts the one request that left and the 0.250 seconds the others had been held,
    // although that wait was never completed.
    EXPECT_EQ(f.lines[0], QStringLiteral("NDGR取得集計: 取得停止, 接続内経過=0.250秒, HTTP送信許可=1件（再試行含む）, "
                                         "速度制限待機=0.250秒, 429待機=0.000秒, 待機回数=0, 取得間隔=1.0秒"));
    EXPECT_EQ(f.lines[1], QStringLiteral("NDGR取得待機を取り消す: 2件"));

    // A second stop changes nothing: no line is added and the first error is kept, also for later
    // requests and later 429 reports.
    f.throttle->stop(HttpError::sessionInvalidated());
    EXPECT_EQ(f.lines.size(), 2);
    EXPECT_EQ(f.throttle->stoppedError(), cancelled);
    EXPECT_EQ(f.send()->error, cancelled);
    const auto answer = f.hit429();
    EXPECT_EQ(answer.kind, Action::doNotRetryWithError);
    EXPECT_EQ(answer.error, cancelled);
}

TEST(NdgrRequestThrottleTest, ReleasedThrottleLeavesNoWakeUpBehind)
{
    Throttle::Policy policy;
    policy.interval = 1.0;
    ThrottleFixture f(policy);
    f.send();
    f.send();
    // Two sends leave one request held, with one wake-up for it.
    EXPECT_EQ(f.scheduler->pendingCount(), 1);
    // The fixture holds the owning pointer. The waiting wake-up must not keep the throttle alive,
    // and destruction must withdraw it, or the scheduler would later call into a destroyed object.
    f.throttle.reset();
    EXPECT_EQ(f.scheduler->pendingCount(), 0);
}

} // namespace
