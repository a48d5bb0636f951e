/*
 * Exercises the way from a browser's address to a reported live: finding a live id in text,
 * polling the browser on a timer, and ignoring given lives for a while. Time is driven by hand,
 * through a manual scheduler for the polls and a clock variable for the registry, so nothing here
 * waits for real seconds. The fake reader keeps a read open until the test answers it, which lets
 * a test place stops, ticks and browser changes between a question and its answer. The live host
 * sits in process-wide defaults and is set beforehand.
 */
#include "Extensions/LiveProgramId.h"
#include "FakeBrowserHelper.h"
#include "Infrastructures/ServiceHosts.h"
#include "Infrastructures/UserDefaults.h"
#include "LogCapture.h"
#include "Managers/BrowserUrlObserver/BrowserUrlObserver.h"
#include "Managers/BrowserUrlObserver/IgnoreLiveRegistry.h"
#include "ManualScheduler.h"

#include <gtest/gtest.h>

namespace {

const QString liveHostKey = QString::fromLatin1(ServiceHosts::serviceLiveKey);

class RecordingObserverDelegate : public BrowserUrlObserverDelegate
{
public:
    void browserUrlObserverDidGetUrl(BrowserUrlObserverType *, const QUrl &url) override
    {
        urls.push_back(url);
        events << url.toString();
    }
    void browserUrlObserverDidSwitchTab(BrowserUrlObserverType *) override { events << QStringLiteral("switch"); }
    std::vector<QUrl> urls;
    // Switches and reported addresses in the order heard.
    QStringList events;
};

// Puts the live host into the defaults for as long as the object lives. The destructor removes the
// key and does not bring back an earlier value, so of two overlapping instances the survivor would
// be left without its host.
class LiveHostSetting
{
public:
    explicit LiveHostSetting(const QString &origin) { UserDefaults::standard().setValue(liveHostKey, origin); }
    ~LiveHostSetting() { UserDefaults::standard().removeValue(liveHostKey); }
};

TEST(LiveProgramIdTest, WatchPageOfTheLiveHostFirstThenAnyId)
{
    // The origin says https while the watch page that wins in the table is http, so the host name
    // is what the setting contributes to the match, not its scheme.
    const LiveHostSetting host(QStringLiteral("https://live.example.jp"));
    const struct {
        const char *text;
        std::optional<QString> expected;
    } cases[] = {
        {"lv1234567890", QStringLiteral("lv1234567890")},
        {"lv12345678", std::nullopt},
        {"https://example.jp/", std::nullopt},
        // The watch page on the live host wins over an id earlier in the text.
        {"lv111111111 http://live.example.jp/watch/lv222222222?ref=top", QStringLiteral("lv222222222")},
        // Only plain http matches the watch page: https falls to the first id.
        {"lv111111111 https://live.example.jp/watch/lv222222222", QStringLiteral("lv111111111")},
        // The host's dots are literal dots.
        {"lv111111111 http://liveXexample.jp/watch/lv222222222", QStringLiteral("lv111111111")},
        {"https://live.example.jp/watch/lv333333333?from=x", QStringLiteral("lv333333333")},
        // Digits are ASCII digits only.
        {"lv１２３４５６７８９", std::nullopt},
    };
    // Decoding as UTF-8 matters for the full-width digits: they have to arrive as real digit
    // characters for their refusal to prove anything.
    for (const auto &c : cases)
        EXPECT_EQ(LiveProgramId::find(QString::fromUtf8(c.text)), c.expected) << c.text;
}

class BrowserUrlObserverTest : public ::testing::Test
{
protected:
    // Polls come every 2.0 seconds of the scheduler's time.
    BrowserUrlObserverTest()
        : host(QStringLiteral("https://live.example.jp"))
        , observer(reader, {2.0, scheduler})
    {
        observer.setDelegate(&delegate);
    }

    // Declared first so that the host is set before the observer is built and removed after it is
    // gone.
    LiveHostSetting host;
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    std::shared_ptr<FakeBrowserHelper> reader = std::make_shared<FakeBrowserHelper>();
    RecordingObserverDelegate delegate;
    // Declared last: its constructor takes the reader and the scheduler, and it is destroyed
    // before the delegate whose address it was given.
    BrowserUrlObserver observer;
};

TEST_F(BrowserUrlObserverTest, PollsEveryTwoSecondsAndReportsTheSameAddressEachTime)
{
    LogCapture log;
    observer.scheduleTimer();
    EXPECT_TRUE(log.contains(Logger::Level::debug, QStringLiteral("Scheduled timer.")));
    // Just short of the interval: starting the timer does not itself read the browser.
    scheduler->advance(1.9);
    EXPECT_TRUE(reader->reads().empty());

    const QString address = QStringLiteral("https://live.example.jp/watch/lv123456789");
    for (int poll = 1; poll <= 3; ++poll) {
        // The first step completes the interval begun above (1.9 + 0.1 = 2.0); the later ones are
        // whole intervals, so reads fall at 2, 4 and 6 seconds.
        scheduler->advance(poll == 1 ? 0.1 : 2.0);
        ASSERT_EQ(reader->reads().size(), size_t(poll));
        EXPECT_EQ(reader->reads().back().browser, BrowserInUseType::chrome);
        reader->answer(address);
    }
    EXPECT_EQ(delegate.urls, std::vector<QUrl>(3, QUrl(address)));
}

TEST_F(BrowserUrlObserverTest, ReportsOnlyAddressesThatNameALiveAndAreValid)
{
    // Two conditions are told apart here: the address with a space in its host does contain a
    // nine-digit live id, so it can be turned down for its invalid form alone.
    const struct {
        const char *what;
        std::optional<QString> answer;
        bool reported;
    } cases[] = {
        {"no address", std::nullopt, false},
        {"no live id", QStringLiteral("https://example.jp/news"), false},
        {"eight digits", QStringLiteral("https://live.example.jp/watch/lv12345678"), false},
        {"not a valid address", QStringLiteral("http://exa mple.jp/lv123456789"), false},
        {"https watch page", QStringLiteral("https://live.example.jp/watch/lv123456789?ref=x"), true},
        {"http watch page", QStringLiteral("http://live.example.jp/watch/lv123456789"), true},
    };
    observer.scheduleTimer();
    for (const auto &c : cases) {
        delegate.urls.clear();
        scheduler->advance(2.0);
        // One open read per case also shows that an unreported answer, even a missing one, does
        // not stop the polling.
        ASSERT_EQ(reader->pendingCount(), 1) << c.what;
        reader->answer(c.answer);
        EXPECT_EQ(delegate.urls.size(), c.reported ? 1u : 0u) << c.what;
        if (c.reported) {
            EXPECT_EQ(delegate.urls.front(), QUrl(*c.answer)) << c.what;
        }
    }
}

TEST_F(BrowserUrlObserverTest, SkipsPollsWhileTheBrowserHasNotAnswered)
{
    LogCapture log;
    observer.scheduleTimer();
    scheduler->advance(2.0);
    ASSERT_EQ(reader->pendingCount(), 1);
    EXPECT_TRUE(observer.isWaitingForBrowser());

    scheduler->advance(4.0); // two more ticks, both while the first read waits
    EXPECT_EQ(reader->reads().size(), 1u);
    EXPECT_EQ(log.messages(Logger::Level::debug)
                  .count(QStringLiteral("Skipped: the browser has not answered the previous poll yet.")),
              2);

    reader->answer(QStringLiteral("lv123456789"));
    EXPECT_EQ(delegate.urls.size(), 1u);
    EXPECT_FALSE(observer.isWaitingForBrowser());
    // The two skipped ticks are not made up for: one more interval brings the total to two reads,
    // not four.
    scheduler->advance(2.0);
    EXPECT_EQ(reader->reads().size(), 2u);
}

TEST_F(BrowserUrlObserverTest, StoppingDropsTheAnswerOnItsWayAndEndsPolling)
{
    LogCapture log;
    observer.scheduleTimer();
    scheduler->advance(2.0);
    observer.invalidateTimer();
    EXPECT_TRUE(log.contains(Logger::Level::debug, QStringLiteral("Invalidated timer.")));
    EXPECT_FALSE(observer.isPolling());

    // The reader still delivers the answer after the stop; the observer has to drop it.
    reader->answer(QStringLiteral("lv123456789"));
    EXPECT_TRUE(delegate.urls.empty());
    scheduler->advance(10.0);
    EXPECT_EQ(reader->reads().size(), 1u);

    // Started again, it polls afresh even though that answer came late.
    observer.scheduleTimer();
    scheduler->advance(2.0);
    ASSERT_EQ(reader->pendingCount(), 1);
    reader->answer(QStringLiteral("lv123456789"));
    EXPECT_EQ(delegate.urls.size(), 1u);
}

TEST_F(BrowserUrlObserverTest, ASwitchIsAnAnswerUnlikeThePreviousPollsAndComesBeforeItsReport)
{
    const QString program = QStringLiteral("https://live.example.jp/watch/lv123456789");
    const QString otherProgram = QStringLiteral("https://live.example.jp/watch/lv987654321");
    const QString news = QStringLiteral("https://example.jp/news");
    // A failed ASSERT_EQ leaves just this lambda, so the test would go on with the next answer.
    const auto poll = [this](const std::optional<QString> &answer) {
        scheduler->advance(2.0);
        ASSERT_EQ(reader->pendingCount(), 1);
        reader->answer(answer);
    };
    observer.scheduleTimer();
    for (const std::optional<QString> &answer :
         {std::optional(program), std::optional(program), std::optional(news), std::optional(news),
          std::optional(program), std::optional<QString>(), std::optional<QString>(), std::optional(program),
          std::optional(otherProgram)})
        poll(answer);
    // Trace by poll: program gives switch and report; program again a report alone; news a switch
    // alone; news again nothing; program switch and report; no address a switch; none again
    // nothing; program switch and report; the other program switch and report. A missing address
    // thus counts as an answer that can differ.
    EXPECT_EQ(delegate.events, (QStringList{"switch", program, program, "switch", "switch", program, "switch",
                                            "switch", program, "switch", otherProgram}));

    // Started again, the first answer is a switch even with the same address.
    observer.invalidateTimer();
    observer.scheduleTimer();
    delegate.events.clear();
    poll(otherProgram);
    EXPECT_EQ(delegate.events, (QStringList{"switch", otherProgram}));
}

TEST_F(BrowserUrlObserverTest, BrowserChoiceTakesEffectAtTheNextPoll)
{
    LogCapture log;
    observer.scheduleTimer();
    scheduler->advance(2.0);
    observer.setBrowserType(BrowserInUseType::safari);
    EXPECT_TRUE(log.contains(Logger::Level::debug, QStringLiteral("set browser: safari")));
    EXPECT_EQ(reader->reads().back().browser, BrowserInUseType::chrome);
    // Without this answer the next tick would be skipped and the last read would still be the one
    // for chrome.
    reader->answer(std::nullopt);
    scheduler->advance(2.0);
    EXPECT_EQ(reader->reads().back().browser, BrowserInUseType::safari);
}

TEST(BrowserInUseTypeTest, OnlyTheTwoRawValuesNameABrowser)
{
    EXPECT_EQ(BrowserInUseTypeInfo::fromRaw(1001), BrowserInUseType::chrome);
    EXPECT_EQ(BrowserInUseTypeInfo::fromRaw(1002), BrowserInUseType::safari);
    // Both neighbours of the valid pair, zero and a negated valid value.
    for (int raw : {0, 1000, 1003, -1001})
        EXPECT_EQ(BrowserInUseTypeInfo::fromRaw(raw), std::nullopt) << raw;
}

class IgnoreLiveRegistryTest : public ::testing::Test
{
protected:
    // The registry's clock returns this variable, so moving it is all a test does to let time
    // pass. It is declared before the registry that reads it.
    QDateTime now = QDateTime(QDate(2026, 5, 1), QTime(12, 0), Qt::UTC);
    IgnoreLiveRegistry registry{[this] { return now; }};
};

TEST_F(IgnoreLiveRegistryTest, AnEntryCountsUntilJustBeforeItsUntilDate)
{
    registry.add(QStringLiteral("lv100000001"), 120);
    EXPECT_TRUE(registry.isIgnored(QStringLiteral("lv100000001")));
    EXPECT_FALSE(registry.isIgnored(QStringLiteral("lv100000002")));

    // Added at 12:00:00 for 120 s, the entry ends at 12:02:00.000. It counts at 12:01:59.999 and
    // no longer at the end instant itself.
    now = now.addMSecs(120 * 1000 - 1);
    EXPECT_TRUE(registry.isIgnored(QStringLiteral("lv100000001")));
    now = now.addMSecs(1);
    EXPECT_FALSE(registry.isIgnored(QStringLiteral("lv100000001")));
    EXPECT_TRUE(registry.ignoreLives().isEmpty());
}

TEST_F(IgnoreLiveRegistryTest, RepeatedIdsAreKeptAndTheLatestExpiryCounts)
{
    registry.add(QStringLiteral("lv100000001"), 120);
    now = now.addSecs(60);
    registry.add(QStringLiteral("lv100000001"), 120);
    registry.add(QStringLiteral("lv100000002"), 10);
    // The entries end at 12:02:00, 12:03:00 and 12:01:10; the second add of the same id neither
    // replaces nor extends the first.
    ASSERT_EQ(registry.ignoreLives().size(), 3);

    now = now.addSecs(60); // the first entry ends now, the second in 60 s
    EXPECT_TRUE(registry.isIgnored(QStringLiteral("lv100000001")));
    // At 12:02:00 the first and third entries have gone from the list, and the one ending at
    // 12:03:00 still keeps its id ignored.
    ASSERT_EQ(registry.ignoreLives().size(), 1);
    EXPECT_EQ(registry.ignoreLives().front().untilDate, now.addSecs(60));
}

} // namespace
