/*
 * Checks two detectors: one reports a burst when more than 30 percent of the recent commenters
 * laugh, the other reports comments from store rooms with a quiet period in between. Comments go
 * into the first through add and are judged by checkKusaRate, called directly or by a timer
 * between start and stop; its delegate gets a line with the rate and, on a burst, a second call.
 * Both detectors read a clock supplied by the test, and the timer runs on ManualScheduler, so no
 * test waits for real time.
 */
#include "Managers/CommentDetector/KusaCommentDetector.h"
#include "Managers/CommentDetector/StoreCommentDetector.h"
#include "ManualScheduler.h"

#include <gtest/gtest.h>
#include <memory>

using namespace std::chrono_literals;

namespace {

// Counts bursts apart from the debug lines, so a check that only reported its rate can be told
// from one that also found a burst.
class RecordingKusaDelegate : public QObject, public KusaCommentDetectorDelegate
{
public:
    void kusaCommentDetectorDidDetectKusa() override { ++detections; }
    void kusaCommentDetectorDidReceiveDebugMessage(const QString &message) override { messages << message; }

    int detections = 0;
    QStringList messages;
};

// The detectors' clock stands still at this time, which makes the age of a comment exact to the
// millisecond.
const QDateTime now = QDateTime::fromString(QStringLiteral("2026-12-21T20:00:00Z"), Qt::ISODate);

// ageMsecs is how long before now the comment was written. The default of one second lies within
// the ten seconds the detector looks back.
Chat chat(const QString &userId, const QString &comment, qint64 ageMsecs = 1000,
          ChatType type = ChatType::comment())
{
    Chat result;
    result.userId = userId;
    result.comment = comment;
    result.date = now.addMSecs(-ageMsecs);
    result.chatType = type;
    return result;
}

// firstUser keeps joined groups from sharing ids: four users from 0 and one from 4 make user0 to
// user4. With a shared id the later comment would not count.
std::vector<Chat> distinctUsers(int count, const QString &comment, int firstUser = 0)
{
    std::vector<Chat> chats;
    for (int i = 0; i < count; ++i)
        chats.push_back(chat(QStringLiteral("user%1").arg(firstUser + i), comment));
    return chats;
}

// The left side is taken by value, so the copy is extended and the caller's list stays as it was.
std::vector<Chat> operator+(std::vector<Chat> a, const std::vector<Chat> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct KusaCase {
    const char *name;
    std::vector<Chat> chats;
    QString rateText;
    bool reported;
};

class KusaRateTest : public ::testing::TestWithParam<KusaCase>
{
};

TEST_P(KusaRateTest, ReportsTheRateAndBurstsAboveThirtyPercent)
{
    const KusaCase &c = GetParam();
    RecordingKusaDelegate delegate;
    KusaCommentDetector detector(nullptr, [] { return now; });
    detector.start(&delegate);
    for (const Chat &chat : c.chats)
        detector.add(chat);
    // Drops the line that start reports, leaving only the line of the check to compare.
    delegate.messages.clear();

    detector.checkKusaRate();

    EXPECT_EQ(delegate.messages, QStringList{c.rateText});
    EXPECT_EQ(delegate.detections, c.reported ? 1 : 0);
}

std::vector<KusaCase> kusaCases()
{
    // This user says hello first and then laughs ten times. With four laughing users added, the
    // result is 4 of 5, or 80 %; counting each comment would give 14 of 15.
    std::vector<Chat> oneUserLaughsTenTimes = {chat(QStringLiteral("loud"), QStringLiteral("hello"))};
    for (int i = 0; i < 10; ++i)
        oneUserLaughsTenTimes.push_back(chat(QStringLiteral("loud"), QStringLiteral("w")));

    // A rate needs at least five users: four laughing ones give 0 %, four of five give 80 %. A
    // burst needs more than 30 %, so 3 of 10 is none and 2 of 6 is one. In the age cases the fifth
    // user decides: at 10000 ms it drops out and four remain, giving 0 %; at 9999 ms it counts and
    // gives 100 %. Gifts, ads and others likewise leave only four.
    return {
        {"FourLaughsAreTooFew", distinctUsers(4, QStringLiteral("www")), QStringLiteral("Kusa rate: 0 %"), false},
        {"FourOfFive", distinctUsers(4, QStringLiteral("www")) + distinctUsers(1, QStringLiteral("hi"), 4),
         QStringLiteral("Kusa rate: 80 %"), true},
        {"ExactlyThirtyPercentIsNoBurst",
         distinctUsers(3, QStringLiteral("w")) + distinctUsers(7, QStringLiteral("hi"), 3),
         QStringLiteral("Kusa rate: 30 %"), false},
        {"TwoOfSix", distinctUsers(2, QStringLiteral("w")) + distinctUsers(4, QStringLiteral("hi"), 2),
         QStringLiteral("Kusa rate: 33 %"), true},
        // Only the first comment of a user counts: "hello", not the laughs.
        {"OneUserCountsOnceWithTheFirstComment",
         oneUserLaughsTenTimes + distinctUsers(4, QStringLiteral("w")), QStringLiteral("Kusa rate: 80 %"), true},
        // 25 users: the first five (laughing) fall out, 7 of the last 20 laugh.
        {"OnlyTheLastTwentyUsersCount",
         distinctUsers(5, QStringLiteral("w")) + distinctUsers(13, QStringLiteral("hi"), 5)
             + distinctUsers(7, QStringLiteral("ｗｗ"), 18),
         QStringLiteral("Kusa rate: 35 %"), true},
        {"ExactlyTenSecondsOldIsDropped",
         distinctUsers(4, QStringLiteral("w")) + std::vector<Chat>{chat(QStringLiteral("old"), QStringLiteral("w"), 10000)},
         QStringLiteral("Kusa rate: 0 %"), false},
        {"JustUnderTenSecondsStillCounts",
         distinctUsers(4, QStringLiteral("w")) + std::vector<Chat>{chat(QStringLiteral("old"), QStringLiteral("w"), 9999)},
         QStringLiteral("Kusa rate: 100 %"), true},
        {"GiftsAdsAndOthersNeverCount",
         distinctUsers(4, QStringLiteral("w"))
             + std::vector<Chat>{chat(QStringLiteral("g"), QStringLiteral("w"), 1000, ChatType::gift(QUrl())),
                                 chat(QStringLiteral("n"), QStringLiteral("w"), 1000, ChatType::nicoad()),
                                 chat(QStringLiteral("o"), QStringLiteral("w"), 1000, ChatType::other())},
         QStringLiteral("Kusa rate: 0 %"), false},
    };
}

// The case name becomes part of the test name, so GoogleTest needs it to be unique and without
// spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, KusaRateTest, ::testing::ValuesIn(kusaCases()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(KusaCommentDetectorTest, RecognisesLaughterByTheWholeComment)
{
    // The whole comment has to fit. One other character may stand before the run of w, as in 草w,
    // but nothing may follow it, not even a space. あ, え and ノ count on their own, while 草 alone
    // and あ written twice do not.
    const std::vector<std::pair<QString, bool>> comments = {
        {QStringLiteral("w"), true},       {QStringLiteral("WWW"), true},     {QStringLiteral("ｗＷｗ"), true},
        {QStringLiteral("草w"), true},     {QStringLiteral("😂www"), true},   {QStringLiteral("あ"), true},
        {QStringLiteral("え"), true},      {QStringLiteral("ノ"), true},      {QStringLiteral("ああ"), false},
        {QStringLiteral("w草"), false},    {QStringLiteral("www "), false},   {QStringLiteral("草"), false},
        {QStringLiteral(""), false},       {QStringLiteral("あw"), true},
    };
    for (const auto &[comment, laughter] : comments) {
        RecordingKusaDelegate delegate;
        KusaCommentDetector detector(nullptr, [] { return now; });
        detector.start(&delegate);
        // Five is the smallest number of users that gives a rate, and with the same text from each
        // it is 100 % or 0 %. The burst thus depends only on whether the text counts as laughter.
        for (const Chat &c : distinctUsers(5, comment))
            detector.add(c);
        detector.checkKusaRate();
        EXPECT_EQ(delegate.detections, laughter ? 1 : 0) << comment.toStdString();
    }
}

TEST(KusaCommentDetectorTest, ChecksOnItsTimerBetweenStartAndStop)
{
    auto scheduler = std::make_shared<ManualScheduler>();
    RecordingKusaDelegate delegate;
    KusaCommentDetector detector(nullptr, [] { return now; }, 2000ms, scheduler);
    // Added before start on purpose: if start kept them, the first check would report 100 %.
    for (const Chat &c : distinctUsers(5, QStringLiteral("w")))
        detector.add(c);

    detector.start(&delegate);
    ASSERT_EQ(delegate.messages, QStringList{"KusaChecker started."});
    scheduler->advance(1.9);
    EXPECT_EQ(delegate.messages.size(), 1) << "checked before its interval";
    // Starting empties the list: nothing collected before counts.
    scheduler->advance(0.1);
    EXPECT_EQ(delegate.messages, (QStringList{"KusaChecker started.", "Kusa rate: 0 %"}));
    EXPECT_EQ(delegate.detections, 0);

    for (const Chat &c : distinctUsers(5, QStringLiteral("w")))
        detector.add(c);
    // Two intervals pass, and both checks see the same five comments: a check does not use them
    // up, and with the clock standing still none grows too old.
    scheduler->advance(4.0);
    EXPECT_EQ(delegate.messages.mid(2), (QStringList{"Kusa rate: 100 %", "Kusa rate: 100 %"}));
    EXPECT_EQ(delegate.detections, 2);

    detector.stop();
    EXPECT_FALSE(detector.isStarted());
    EXPECT_EQ(delegate.messages.last(), QStringLiteral("KusaChecker stopped."));
    // Taken after the stop line, so an increase during the next sixty seconds could only come from
    // a further check.
    const qsizetype afterStop = delegate.messages.size();
    scheduler->advance(60);
    EXPECT_EQ(delegate.messages.size(), afterStop);
    // Nothing is left with the scheduler, so stop cancels the timer and does not leave it to run
    // idle.
    EXPECT_EQ(scheduler->pendingCount(), 0);
}

TEST(KusaCommentDetectorTest, ADelegateThatStopsTheDetectorInACheckEndsTheChecks)
{
    auto scheduler = std::make_shared<ManualScheduler>();
    KusaCommentDetector detector(nullptr, [] { return now; }, 2000ms, scheduler);
    // Stops the detector from inside the detector's own call, while the check is still running.
    // The check must not set the timer again when it carries on.
    struct Stopper : RecordingKusaDelegate {
        KusaCommentDetector *detector = nullptr;
        void kusaCommentDetectorDidDetectKusa() override
        {
            RecordingKusaDelegate::kusaCommentDetectorDidDetectKusa();
            detector->stop();
        }
    } delegate;
    delegate.detector = &detector;
    detector.start(&delegate);
    for (const Chat &c : distinctUsers(5, QStringLiteral("w")))
        detector.add(c);
    // Five intervals fit into ten seconds, so a single burst shows that no check followed the
    // first.
    scheduler->advance(10);
    EXPECT_EQ(delegate.detections, 1);
    EXPECT_FALSE(detector.isStarted());
    EXPECT_EQ(scheduler->pendingCount(), 0);
}

// The same checks reach a living delegate and skip a destroyed one. The
// calls are counted outside the delegates, so a call that reached a gone one
// would show even if it did not crash.
TEST(KusaCommentDetectorTest, AGoneDelegateHearsNothing)
{
    // Derives from the delegate interface alone, not from QObject, so the detector has to notice a
    // destroyed delegate without QObject's help.
    struct CountingDelegate : KusaCommentDetectorDelegate {
        explicit CountingDelegate(std::shared_ptr<int> calls) : calls(std::move(calls)) {}
        void kusaCommentDetectorDidDetectKusa() override { ++*calls; }
        void kusaCommentDetectorDidReceiveDebugMessage(const QString &) override { ++*calls; }
        std::shared_ptr<int> calls;
    };
    for (const bool gone : {false, true}) {
        SCOPED_TRACE(gone ? "gone" : "alive");
        auto scheduler = std::make_shared<ManualScheduler>();
        auto calls = std::make_shared<int>(0);
        auto delegate = std::make_unique<CountingDelegate>(calls);
        KusaCommentDetector detector(nullptr, [] { return now; }, 2000ms, scheduler);
        detector.start(delegate.get());
        for (const Chat &c : distinctUsers(5, QStringLiteral("w")))
            detector.add(c);
        *calls = 0;
        if (gone)
            delegate.reset();
        scheduler->advance(2.0); // a rate line and a burst
        detector.checkKusaRate(); // the same, called directly
        detector.stop();          // the stop line
        // The count was set back to zero after start, so the start line is not in it. For a living
        // delegate the timed check makes two calls, the direct one two and stop one, five in all.
        EXPECT_EQ(*calls, gone ? 0 : 5);
    }
}

TEST(StoreCommentDetectorTest, ReportsStoreRoomsAtMostEveryThreeSeconds)
{
    auto clock = std::chrono::steady_clock::time_point{} + 1h;
    const auto created = clock;
    // The clock is captured by reference, so assigning to it moves the detector's time.
    StoreCommentDetector detector([&] { return clock; });

    auto fromRoom = [](RoomPosition room) {
        Chat c;
        c.roomPosition = room;
        return c;
    };
    // Times count from the creation of the detector, not from the step before.
    struct Step {
        std::chrono::milliseconds sinceCreation;
        RoomPosition room;
        bool reported;
    };
    // The quiet period runs from creation and then from each report; refused comments do not
    // restart it. The arena comment at 3500 ms does not hold back the report at 3600 ms. The one
    // refused at 5600 ms leaves the count at 3600 ms, so 7100 ms is 3500 ms later and is reported;
    // counted from 5600 ms it would be only 1500 ms.
    const std::vector<Step> steps = {
        {1000ms, RoomPosition::storeA, false}, // quiet after creation
        {3000ms, RoomPosition::storeA, false}, // exactly three seconds is not more
        {3500ms, RoomPosition::arena, false},  // the arena never counts
        {3600ms, RoomPosition::storeB, true},
        {5600ms, RoomPosition::storeJ, false}, // 2 s after the report; does not extend the quiet period
        {7100ms, RoomPosition::storeC, true},  // 3.5 s after the report
    };
    for (const Step &step : steps) {
        clock = created + step.sinceCreation;
        EXPECT_EQ(detector.detect(fromRoom(step.room)), step.reported) << step.sinceCreation.count();
    }
}

} // namespace
