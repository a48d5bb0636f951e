/*
 * Tests how the thumbnail manager finds the image address of a followed program and hands it to
 * its delegate. It fetches the watch page at once, takes the first og:image and repeats that
 * address on later ticks, while a failed page is fetched again on the next tick. A loopback server
 * plays the watch pages, and the fixture points the live host setting at it. Most tests move a
 * manual scheduler by hand, so ticks come only when asked for; the retry test uses real timers.
 * Held answers let a page arrive after the manager has moved on or stopped.
 */
#include "EventLoopWait.h"
#include "FakeHttpServer.h"
#include "Infrastructures/Http/HttpSession.h"
#include "Infrastructures/HttpUserAgent.h"
#include "Infrastructures/ServiceHosts.h"
#include "Infrastructures/UserDefaults.h"
#include "LogCapture.h"
#include "Managers/LiveThumbnailManager/LiveThumbnailManager.h"
#include "ManualScheduler.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Keeps each address with its program ID in order of arrival, so tests can check how often and for
// which program the manager reported.
class RecordingThumbnailDelegate : public QObject, public LiveThumbnailManagerDelegate
{
public:
    void liveThumbnailManagerDidGetThumbnailUrl(LiveThumbnailManagerType *, const QUrl &url,
                                                const QString &liveProgramId) override
    {
        received.push_back({url, liveProgramId});
    }
    std::vector<std::pair<QUrl, QString>> received;
};

QByteArray watchPage(const QByteArray &head)
{
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\">" + head
        + "</head><body><div id=\"root\"></div></body></html>";
}

// Two different images on one page show which of them the manager takes.
const QByteArray twoImages = watchPage("<meta property=\"og:image\" content=\"https://img.example/lv1/first.jpg\">"
                                       "<meta property=\"og:image\" content=\"https://img.example/lv1/second.jpg\">");

class LiveThumbnailManagerTest : public ::testing::Test
{
protected:
    LiveThumbnailManagerTest()
    {
        // Set before the test body creates a manager. The destructor removes the value again, so
        // later tests do not inherit the address of a server that is gone.
        UserDefaults::standard().setValue(QString::fromLatin1(ServiceHosts::serviceLiveKey), server.origin());
    }
    ~LiveThumbnailManagerTest() override
    {
        UserDefaults::standard().removeValue(QString::fromLatin1(ServiceHosts::serviceLiveKey));
    }

    // An hour by default, so no second tick falls into a test that does not ask for one.
    LiveThumbnailManager::Options options(std::chrono::milliseconds interval = 1h)
    {
        LiveThumbnailManager::Options result;
        result.interval = interval;
        return result;
    }
    // Ticks only when the test moves `ticks`; requests on `session`.
    LiveThumbnailManager::Options manualOptions(std::chrono::milliseconds interval = 1h)
    {
        LiveThumbnailManager::Options result = options(interval);
        result.scheduler = ticks;
        // The session is shared with the manager so that the test can count the requests under
        // way.
        result.session = session;
        return result;
    }
    // A whole page as the server sends it, for a held request.
    static QByteArray pageResponse(const QByteArray &page)
    {
        // A held request is answered with raw bytes, so the headers are written here. The length
        // must match the page, as it tells the client where the body ends.
        return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + QByteArray::number(page.size())
            + "\r\n\r\n" + page;
    }

    FakeHttpServer server;
    RecordingThumbnailDelegate delegate;
    std::shared_ptr<ManualScheduler> ticks = std::make_shared<ManualScheduler>();
    std::shared_ptr<HttpSession> session = HttpSession::create();
};

TEST_F(LiveThumbnailManagerTest, FetchesThePageOnceThenRepeatsTheFirstImage)
{
    server.on("GET", "/watch/lv100000001").always(FakeHttpResponse::text(200, twoImages, "text/html; charset=utf-8"));
    LiveThumbnailManager manager(manualOptions(30ms));
    manager.start(QStringLiteral("lv100000001"), &delegate);

    // Waits for the request to finish as well, so that the later check for zero active requests
    // cannot count this first one.
    ASSERT_TRUE(waitUntil([&] { return !delegate.received.empty() && session->activeRequestCount() == 0; }));
    EXPECT_EQ(server.requestCount(), 1) << "the page is fetched at once";
    // Three steps of 0.03 seconds match the interval of 30 ms. With the report from the first
    // fetch that makes 1 + 3 = 4.
    for (int tick = 0; tick < 3; ++tick)
        ticks->advance(0.03);
    EXPECT_EQ(delegate.received.size(), 4u) << "every tick hands the known address out at once";
    EXPECT_EQ(session->activeRequestCount(), 0) << "once the address is known no page is fetched";
    EXPECT_EQ(server.requests()[0].header("User-Agent"), desktopBrowserUserAgentHeader());
    for (const auto &[url, liveProgramId] : delegate.received) {
        EXPECT_EQ(url, QUrl(QStringLiteral("https://img.example/lv1/first.jpg")));
        EXPECT_EQ(liveProgramId, QStringLiteral("lv100000001"));
    }

    manager.stop();
    const size_t afterStop = delegate.received.size();
    EXPECT_EQ(ticks->pendingCount(), 0) << "a stopped manager has no tick due";
    // An hour is far beyond the interval, so a tick left behind by stop() would show up as one
    // more report.
    ticks->advance(3600.0);
    EXPECT_EQ(delegate.received.size(), afterStop);
}

TEST_F(LiveThumbnailManagerTest, RetriesOnEveryTickWhilePagesFail)
{
    struct Case {
        const char *name;
        FakeHttpResponse answer;
        // Part of the error message expected for this answer. A page without a usable image and a
        // failed request are logged differently.
        QString logged;
    };
    // The garbage bytes are given with their length, because they start with a zero byte that
    // would otherwise end the string at once.
    const std::vector<Case> cases = {
        {"no og:image", FakeHttpResponse::text(200, watchPage("<meta property=\"og:title\" content=\"x\">"), "text/html"),
         QStringLiteral("Live thumbnail extraction failed.")},
        {"not found", FakeHttpResponse::status(404), QStringLiteral("404")},
        {"garbage", FakeHttpResponse::bytes(200, QByteArray("\0\xff\xfe", 3)), QStringLiteral("Live thumbnail extraction failed.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each case starts its request count at zero. The setting then points to
        // it instead of the fixture's server.
        FakeHttpServer pages;
        UserDefaults::standard().setValue(QString::fromLatin1(ServiceHosts::serviceLiveKey), pages.origin());
        pages.on("GET", "/watch/lv100000002").always(c.answer);
        LogCapture log;
        RecordingThumbnailDelegate listener;
        // Uses the real timer, so the retries come by themselves every 30 ms.
        LiveThumbnailManager manager(options(30ms));
        manager.start(QStringLiteral("lv100000002"), &listener);
        ASSERT_TRUE(pages.waitForRequests(3));
        // Two errors are enough: when the third request reaches the server, its answer may not
        // have been handled yet.
        EXPECT_TRUE(QTest::qWaitFor([&] { return log.messages(Logger::Level::error).filter(c.logged).size() >= 2; }));
        EXPECT_TRUE(listener.received.empty());
        manager.stop();
    }
}

TEST_F(LiveThumbnailManagerTest, DropsAnAnswerForAProgramNoLongerFollowed)
{
    // The first program's request stays open until the test answers it, so its page can be made to
    // arrive after the second program's.
    server.on("GET", "/watch/lv100000001").respond(FakeHttpResponse::held());
    server.on("GET", "/watch/lv100000003")
        .always(FakeHttpResponse::text(
            200, watchPage("<meta property=\"og:image\" content=\"https://img.example/lv3.jpg\">"), "text/html"));
    LogCapture log;
    LiveThumbnailManager manager(manualOptions());
    manager.start(QStringLiteral("lv100000001"), &delegate);
    // Starting again without stop() switches to the new program while the first request is still
    // under way.
    manager.start(QStringLiteral("lv100000003"), &delegate);
    const auto late = server.waitForHeldResponder();
    ASSERT_TRUE(late);
    ASSERT_TRUE(waitUntil([&] { return !delegate.received.empty(); }));
    // The first program's page comes last, and is read and dropped.
    late->sendRaw(pageResponse(twoImages));
    // A dropped answer does not reach the delegate, so the log line is the sign that it was
    // handled. Without this wait the checks below could pass before the late page was read.
    ASSERT_TRUE(waitUntil([&] {
        return log.contains(Logger::Level::debug, QStringLiteral("Dropped live thumbnail answer of lv100000001"));
    }));

    ASSERT_EQ(delegate.received.size(), 1u);
    EXPECT_EQ(delegate.received[0].first, QUrl(QStringLiteral("https://img.example/lv3.jpg")));
    EXPECT_EQ(delegate.received[0].second, QStringLiteral("lv100000003"));
    // The late page must not replace the stored address either, since later ticks hand that
    // address out.
    EXPECT_EQ(manager.originalThumbnailUrl(), QUrl(QStringLiteral("https://img.example/lv3.jpg")));
}

TEST_F(LiveThumbnailManagerTest, StillReportsAnAnswerOnItsWayWhenStopped)
{
    server.on("GET", "/watch/lv100000001").respond(FakeHttpResponse::held());
    LiveThumbnailManager manager(manualOptions(20ms));
    manager.start(QStringLiteral("lv100000001"), &delegate);
    // The fetch begins in start(), so its request is already under way here. Stopping ends the
    // ticks but does not cancel that request.
    manager.stop();
    const auto answer = server.waitForHeldResponder();
    ASSERT_TRUE(answer);
    answer->sendRaw(pageResponse(twoImages));
    ASSERT_TRUE(waitUntil([&] { return !delegate.received.empty(); }));
    EXPECT_EQ(ticks->pendingCount(), 0) << "a stopped manager has no tick due";
    // The address is known by now, so a tick that was still due would report it a second time.
    ticks->advance(3600.0);
    EXPECT_EQ(delegate.received.size(), 1u);
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_FALSE(manager.isRunning());
}

} // namespace
