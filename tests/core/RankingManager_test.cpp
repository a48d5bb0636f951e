/*
 * Runs RankingManager against a local fake HTTP server with a frozen clock and checks which
 * ranking pages it requests and what it tells its registered windows. The fixture puts the
 * server's origin into the user defaults before a test makes its manager. A test then registers
 * recording delegates, which starts a reading at once, spins the event loop until the reading
 * ends, and compares the server's request log with the updates and debug messages the delegates
 * kept. Later tests vary the page handler, the polling interval or the lifetime of a delegate.
 */
#include "EventLoopWait.h"
#include "FakeHttpServer.h"
#include "Infrastructures/HttpUserAgent.h"
#include "Infrastructures/ServiceHosts.h"
#include "Infrastructures/UserDefaults.h"
#include "LogCapture.h"
#include "Managers/RankingManager/RankingManager.h"

#include <QFile>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using namespace std::chrono_literals;

namespace {

// Keeps the callbacks in arrival order, so a test can check how often a window was told something
// as well as what it was told last.
class RecordingRankDelegate : public QObject, public RankingManagerDelegate
{
public:
    struct Update {
        // Both are empty while no reading has completed. An empty rank with a date means the pages
        // were read and the program was not among them.
        std::optional<int> rank;
        std::optional<QDateTime> date;
    };
    void rankingManagerDidUpdateRank(std::optional<int> rank, std::optional<QDateTime> date) override
    {
        updates.push_back({rank, date});
    }
    void rankingManagerDidReceiveDebugMessage(const QString &message) override { messages << message; }

    std::vector<Update> updates;
    QStringList messages;
};

// Frozen so that request targets and update dates can be compared exactly. The trailing 123 ms
// would be lost if a target were built from whole seconds.
const QDateTime now = QDateTime::fromMSecsSinceEpoch(1766347200123, Qt::UTC);

// Page 1 is a stored file in which program numbers rise by seven per rank: the tests expect
// lv345600007 at rank 1, lv345600021 at 3, lv345600056 at 8 and lv345600140 at 20. Other pages are
// generated.
QByteArray rankingPage(int page)
{
    if (page == 1) {
        QFile file(QStringLiteral(MIVOLTA_TEST_DATA_DIR "/ranking/page-20-entries.html"));
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }
    QByteArray html = "<html><body><ul>";
    for (int i = 1; i <= 3; ++i) {
        // Ranks advance by twenty a page although three entries are produced: page 3 gives (3 - 1)
        // * 20 + 1 = 41 up to 43. Rank 43 is padded to 00000043 and becomes lv900000043.
        const int rank = (page - 1) * 20 + i;
        html += "<li class=\"live\"><div class=\"rank\">" + QByteArray::number(rank)
            + "</div><a class=\"liveurl\" href=\"http://live.example.jp/watch/lv9" + QByteArray::number(rank).rightJustified(8, '0')
            + "\">x</a></li>";
    }
    return html + "</ul></body></html>";
}

class RankingManagerTest : public ::testing::Test
{
protected:
    RankingManagerTest()
    {
        // The server is a member, so it is already constructed when this body runs and its origin
        // can be read.
        UserDefaults::standard().setValue(QString::fromLatin1(ServiceHosts::rankingSiteKey), server.origin());
        server.on("GET", "/live/ajax.cgi").handle([this](const FakeHttpRequest &request) {
            // The request for the first page carries no page parameter, so its absence counts as
            // 1.
            const int page = request.query.hasQueryItem(QStringLiteral("page"))
                ? request.query.queryItemValue(QStringLiteral("page")).toInt()
                : 1;
            if (page == failingPage)
                return FakeHttpResponse::status(500);
            return FakeHttpResponse::text(200, rankingPage(page), "text/html; charset=utf-8");
        });
    }
    ~RankingManagerTest() override
    {
        // The defaults outlive the fixture; a value left behind would point later code at a server
        // that is gone.
        UserDefaults::standard().removeValue(QString::fromLatin1(ServiceHosts::rankingSiteKey));
    }

    // The one-hour default keeps the timer from ticking during a test, so the reading started by
    // registration is the sole one. Polling tests pass milliseconds instead.
    std::unique_ptr<RankingManager> makeManager(std::chrono::milliseconds interval = 1h)
    {
        RankingManager::Options options;
        options.queryInterval = interval;
        options.clock = [] { return now; };
        return std::make_unique<RankingManager>(options);
    }

    // Replies arrive through the event loop, which qWaitFor keeps running. It returns false on
    // timeout, so callers assert the result.
    bool waitForReadingToEnd(const RankingManager &manager)
    {
        return QTest::qWaitFor([&] { return !manager.isQuerying(); });
    }

    FakeHttpServer server;
    int failingPage = 0;
};

TEST_F(RankingManagerTest, ReadsTheFivePagesInOrderAndTellsEveryWindowItsRank)
{
    // Locals are destroyed in reverse order, so the delegates go first and the manager outlives
    // them.
    auto manager = makeManager();
    RecordingRankDelegate onPage1, onPage3, absent;
    manager->addDelegate(&onPage1, QStringLiteral("lv345600056"));
    // The reading started at once; nothing is known yet.
    ASSERT_EQ(onPage1.updates.size(), 1u);
    EXPECT_EQ(onPage1.updates[0].rank, std::nullopt);
    EXPECT_EQ(onPage1.updates[0].date, std::nullopt);
    EXPECT_TRUE(manager->isQueryTimerRunning());
    manager->addDelegate(&onPage3, QStringLiteral("lv900000043"));
    manager->addDelegate(&absent, QStringLiteral("lv123123123"));
    ASSERT_TRUE(waitForReadingToEnd(*manager));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 5);
    EXPECT_EQ(requests[0].target, QByteArray("/live/ajax.cgi?column=1&sites=NCU&_=1766347200123"));
    EXPECT_EQ(requests[1].target, QByteArray("/live/ajax.cgi?column=1&sites=NCU&page=2&_=1766347200123"));
    EXPECT_EQ(requests[4].target, QByteArray("/live/ajax.cgi?column=1&sites=NCU&page=5&_=1766347200123"));
    for (const FakeHttpRequest &request : requests)
        EXPECT_EQ(request.header("User-Agent"), desktopBrowserUserAgentHeader());

    // Every registration tells every window what is known; the reading tells them once more.
    ASSERT_EQ(onPage1.updates.size(), 4u);
    // Updates 0 to 2 come from the three registrations, so this is the last one before a result
    // exists.
    EXPECT_EQ(onPage1.updates[2].rank, std::nullopt);
    EXPECT_EQ(onPage1.updates[3].rank, 8);
    EXPECT_EQ(onPage1.updates[3].date, now);
    // The third entry of page 3, which shows that ranks from later pages reach the same final
    // update.
    EXPECT_EQ(onPage3.updates.back().rank, 43);
    EXPECT_EQ(absent.updates.back().rank, std::nullopt);
    EXPECT_EQ(absent.updates.back().date, now);

    EXPECT_EQ(onPage1.messages.first(), QStringLiteral("Rank: Query timer scheduled."));
    EXPECT_TRUE(onPage3.messages.contains(QStringLiteral("Rank: Query already scheduled, skip query timer scheduling.")));
    EXPECT_EQ(onPage1.messages.filter(QStringLiteral("Rank: Notifying rank #8 for lv345600056 → 0x")).size(), 1);
    // Debug messages go to all delegates, so this window also sees the notices meant for the
    // absent one: one at that registration and one after the reading.
    EXPECT_EQ(onPage1.messages.filter(QStringLiteral("Rank: Notifying rank #- for lv123123123 → 0x")).size(), 2);
    EXPECT_EQ(onPage1.messages.last(), QStringLiteral("Rank: Finished query."));
}

TEST_F(RankingManagerTest, StopsAtTheFirstFailedPageWithoutReportingARank)
{
    failingPage = 3;
    auto manager = makeManager();
    RecordingRankDelegate window;
    manager->addDelegate(&window, QStringLiteral("lv345600007"));
    ASSERT_TRUE(waitForReadingToEnd(*manager));

    // Pages 1 and 2 succeed, page 3 fails, and pages 4 and 5 are not requested. The program is on
    // page 1, yet its rank is withheld because the reading did not complete.
    EXPECT_EQ(server.requestCount(), 3);
    EXPECT_EQ(window.updates.size(), 1u) << "only the answer at registration";
    EXPECT_EQ(window.messages.filter(QStringLiteral("Rank: Failed at page 3, ")).size(), 1);
    EXPECT_EQ(window.messages.last(), QStringLiteral("Rank: Finished query."));
}

TEST_F(RankingManagerTest, MalformedPagesGiveNoRanksButDoNotStopTheReading)
{
    // Takes the place of the fixture's handler for this route: page 1 stays valid and pages 2 to 5
    // are broken.
    server.on("GET", "/live/ajax.cgi").handle([](const FakeHttpRequest &request) {
        if (request.query.hasQueryItem(QStringLiteral("page")))
            return FakeHttpResponse::text(200, "\x01<<li class=\"live\"><div class=\"rank\">", "text/html");
        return FakeHttpResponse::text(200, rankingPage(1), "text/html; charset=utf-8");
    });
    auto manager = makeManager();
    RecordingRankDelegate window;
    manager->addDelegate(&window, QStringLiteral("lv345600140"));
    ASSERT_TRUE(waitForReadingToEnd(*manager));
    EXPECT_EQ(server.requestCount(), 5);
    ASSERT_EQ(window.updates.size(), 2u);
    // Rank 20 is the last entry of page 1, so the broken pages neither remove nor shift what was
    // read before them.
    EXPECT_EQ(window.updates[1].rank, 20);
}

TEST_F(RankingManagerTest, KeepsPollingWhileAnyWindowIsRegistered)
{
    LogCapture log;
    auto manager = makeManager();
    RecordingRankDelegate first, second;
    manager->addDelegate(&first, QStringLiteral("lv345600007"));
    manager->addDelegate(&second, QStringLiteral("lv345600014"));
    ASSERT_TRUE(waitForReadingToEnd(*manager));

    // Registering again with another program replaces the registration.
    manager->addDelegate(&first, QStringLiteral("lv345600021"));
    EXPECT_EQ(manager->registrationCount(), 2);
    // Answered without spinning the event loop again, from the ranks of the reading that has
    // already finished.
    EXPECT_EQ(first.updates.back().rank, 3);

    manager->removeDelegate(&first);
    EXPECT_TRUE(manager->isQueryTimerRunning());
    EXPECT_EQ(second.messages.last(),
              QStringLiteral("Rank: There're 1 delegate(s) registered, skip query timer invalidating."));

    manager->removeDelegate(&second);
    EXPECT_FALSE(manager->isQueryTimerRunning());
    // No delegate is left to receive the message, so the program log is where it can be observed.
    EXPECT_TRUE(log.contains(Logger::Level::debug, QStringLiteral("Query timer invalidated.")));
    manager->removeDelegate(&second);
    EXPECT_TRUE(log.contains(Logger::Level::debug,
                             QStringLiteral("Query already not invalidated, skip query timer invalidating.")));
}

TEST_F(RankingManagerTest, ReadsAgainOnEveryTickAndSkipsATickDuringAReading)
{
    auto manager = makeManager(30ms);
    RecordingRankDelegate window;
    // Slow pages: a reading takes longer than the interval.
    server.on("GET", "/live/ajax.cgi").handle([](const FakeHttpRequest &request) {
        const int page = request.query.hasQueryItem(QStringLiteral("page"))
            ? request.query.queryItemValue(QStringLiteral("page")).toInt()
            : 1;
        // Five pages at 15 ms each take at least 75 ms, so the 30 ms timer fires while a reading
        // is still running.
        return FakeHttpResponse::text(200, rankingPage(page), "text/html").delayMs(15);
    });
    manager->addDelegate(&window, QStringLiteral("lv345600007"));
    // The first update answers the registration; two more need two completed readings, the second
    // of them started by a tick.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.updates.size() >= 3; }));
    EXPECT_TRUE(window.messages.contains(
        QStringLiteral("Rank: Seems the rank querying is in progress, skip to proceed.")));
    EXPECT_EQ(window.updates.back().rank, 1);
    manager->removeDelegate(&window);
}

TEST_F(RankingManagerTest, AWindowThatWentAwayIsDroppedAndNothingIsFetchedForIt)
{
    auto manager = makeManager(30ms);
    auto window = std::make_unique<RecordingRankDelegate>();
    manager->addDelegate(window.get(), QStringLiteral("lv345600007"));
    // Five requests make up the first reading, so the seventh proves that polling has begun a
    // second one and that the window disappears in the middle of it.
    ASSERT_TRUE(server.waitForRequests(7));

    window.reset();
    const int requestsWhenGone = server.requestCount();
    // With polling off and no reading on its way, no request can follow.
    ASSERT_TRUE(waitUntil([&] { return !manager->isQueryTimerRunning() && !manager->isQuerying(); }));
    EXPECT_EQ(server.requestCount(), requestsWhenGone);
    EXPECT_EQ(manager->registrationCount(), 0);
}

TEST_F(RankingManagerTest, AWindowGoneDuringAReadingEndsIt)
{
    // The delay holds back the reply to the first page, so the window can be destroyed while that
    // request is pending.
    server.on("GET", "/live/ajax.cgi").handle([](const FakeHttpRequest &) {
        return FakeHttpResponse::text(200, rankingPage(2), "text/html").delayMs(30);
    });
    auto manager = makeManager();
    auto window = std::make_unique<RecordingRankDelegate>();
    manager->addDelegate(window.get(), QStringLiteral("lv345600007"));
    ASSERT_TRUE(server.waitForRequests(1));
    window.reset();
    ASSERT_TRUE(waitForReadingToEnd(*manager));
    // The reading ended after its first page; pages 2 to 5 were not requested for a window that no
    // longer exists.
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_FALSE(manager->isQueryTimerRunning());
}

} // namespace
