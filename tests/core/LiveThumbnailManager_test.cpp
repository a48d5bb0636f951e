#include "FakeHttpServer.h"
#include "Infrastructures/HttpUserAgent.h"
#include "Infrastructures/ServiceHosts.h"
#include "Infrastructures/UserDefaults.h"
#include "LogCapture.h"
#include "Managers/LiveThumbnailManager/LiveThumbnailManager.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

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

const QByteArray twoImages = watchPage("<meta property=\"og:image\" content=\"https://img.example/lv1/first.jpg\">"
                                       "<meta property=\"og:image\" content=\"https://img.example/lv1/second.jpg\">");

class LiveThumbnailManagerTest : public ::testing::Test
{
protected:
    LiveThumbnailManagerTest()
    {
        UserDefaults::standard().setValue(QString::fromLatin1(ServiceHosts::serviceLiveKey), server.origin());
    }
    ~LiveThumbnailManagerTest() override
    {
        UserDefaults::standard().removeValue(QString::fromLatin1(ServiceHosts::serviceLiveKey));
    }

    LiveThumbnailManager::Options options(std::chrono::milliseconds interval = 1h)
    {
        LiveThumbnailManager::Options result;
        result.interval = interval;
        return result;
    }

    FakeHttpServer server;
    RecordingThumbnailDelegate delegate;
};

TEST_F(LiveThumbnailManagerTest, FetchesThePageOnceThenRepeatsTheFirstImage)
{
    server.on("GET", "/watch/lv100000001").always(FakeHttpResponse::text(200, twoImages, "text/html; charset=utf-8"));
    LiveThumbnailManager manager(options(30ms));
    manager.start(QStringLiteral("lv100000001"), &delegate);

    ASSERT_TRUE(QTest::qWaitFor([&] { return !delegate.received.empty(); }));
    // Ticks before the first answer may each have asked (a cold connection is
    // slow); once their answers are in, no tick asks again.
    QTest::qWait(100);
    const int requestsBeforeAnswer = server.requestCount();
    const size_t receivedBefore = delegate.received.size();
    ASSERT_TRUE(QTest::qWaitFor([&] { return delegate.received.size() >= receivedBefore + 3; }));
    EXPECT_EQ(server.requestCount(), requestsBeforeAnswer) << "once the address is known no page is fetched";
    EXPECT_EQ(server.requests()[0].header("User-Agent"), desktopBrowserUserAgentHeader());
    for (const auto &[url, liveProgramId] : delegate.received) {
        EXPECT_EQ(url, QUrl(QStringLiteral("https://img.example/lv1/first.jpg")));
        EXPECT_EQ(liveProgramId, QStringLiteral("lv100000001"));
    }

    manager.stop();
    const size_t afterStop = delegate.received.size();
    QTest::qWait(80);
    EXPECT_EQ(delegate.received.size(), afterStop);
}

TEST_F(LiveThumbnailManagerTest, RetriesOnEveryTickWhilePagesFail)
{
    struct Case {
        const char *name;
        FakeHttpResponse answer;
        QString logged;
    };
    const std::vector<Case> cases = {
        {"no og:image", FakeHttpResponse::text(200, watchPage("<meta property=\"og:title\" content=\"x\">"), "text/html"),
         QStringLiteral("Live thumbnail extraction failed.")},
        {"not found", FakeHttpResponse::status(404), QStringLiteral("404")},
        {"garbage", FakeHttpResponse::bytes(200, QByteArray("\0\xff\xfe", 3)), QStringLiteral("Live thumbnail extraction failed.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeHttpServer pages;
        UserDefaults::standard().setValue(QString::fromLatin1(ServiceHosts::serviceLiveKey), pages.origin());
        pages.on("GET", "/watch/lv100000002").always(c.answer);
        LogCapture log;
        RecordingThumbnailDelegate listener;
        LiveThumbnailManager manager(options(30ms));
        manager.start(QStringLiteral("lv100000002"), &listener);
        ASSERT_TRUE(pages.waitForRequests(3));
        EXPECT_TRUE(QTest::qWaitFor([&] { return log.messages(Logger::Level::error).filter(c.logged).size() >= 2; }));
        EXPECT_TRUE(listener.received.empty());
        manager.stop();
    }
}

TEST_F(LiveThumbnailManagerTest, DropsAnAnswerForAProgramNoLongerFollowed)
{
    server.on("GET", "/watch/lv100000001")
        .always(FakeHttpResponse::text(200, twoImages, "text/html").delayMs(60));
    server.on("GET", "/watch/lv100000003")
        .always(FakeHttpResponse::text(
            200, watchPage("<meta property=\"og:image\" content=\"https://img.example/lv3.jpg\">"), "text/html"));
    LiveThumbnailManager manager(options());
    manager.start(QStringLiteral("lv100000001"), &delegate);
    manager.start(QStringLiteral("lv100000003"), &delegate);
    ASSERT_TRUE(server.waitForRequests(2));
    QTest::qWait(150);

    ASSERT_EQ(delegate.received.size(), 1u);
    EXPECT_EQ(delegate.received[0].first, QUrl(QStringLiteral("https://img.example/lv3.jpg")));
    EXPECT_EQ(delegate.received[0].second, QStringLiteral("lv100000003"));
    EXPECT_EQ(manager.originalThumbnailUrl(), QUrl(QStringLiteral("https://img.example/lv3.jpg")));
}

TEST_F(LiveThumbnailManagerTest, StillReportsAnAnswerOnItsWayWhenStopped)
{
    server.on("GET", "/watch/lv100000001").always(FakeHttpResponse::text(200, twoImages, "text/html").delayMs(30));
    LiveThumbnailManager manager(options(20ms));
    manager.start(QStringLiteral("lv100000001"), &delegate);
    manager.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !delegate.received.empty(); }));
    QTest::qWait(80);
    EXPECT_EQ(delegate.received.size(), 1u);
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_FALSE(manager.isRunning());
}

} // namespace
