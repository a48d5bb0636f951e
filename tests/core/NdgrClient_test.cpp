#include "FakeHttpServer.h"
#include "Infrastructures/Logger.h"
#include "Managers/NicoManager/ConnectionDiagnostics.h"
#include "Managers/NicoManager/NdgrClient.h"
#include "Managers/NicoManager/NdgrStreamError.h"
#include "NdgrStreamFixtures.h"
#include "RecordingNdgrDelegate.h"

#include <QtTest/QTest>
#include <gtest/gtest.h>
#include <map>

using namespace NdgrFixtures;

namespace {

constexpr qint64 now = 1800000000; // the tests' wall clock, whole Unix seconds

// A scripted comment stream: Views by their `at`, segments by path.
class StreamScript
{
public:
    explicit StreamScript(FakeHttpServer &server) : m_server(server)
    {
        server.on("GET", "/view").handle([this](const FakeHttpRequest &request) {
            const qint64 at = request.query.queryItemValue(QStringLiteral("at")).toLongLong();
            const auto view = m_views.find(at);
            if (view == m_views.end())
                return FakeHttpResponse::status(404);
            return view->second;
        });
    }

    void view(qint64 at, const std::vector<edge::ChunkedEntry> &entries)
    {
        m_views[at] = FakeHttpResponse::stream().chunk(frames(entries));
    }
    void view(qint64 at, FakeHttpResponse response) { m_views[at] = std::move(response); }

    QString segment(const QString &name, FakeHttpResponse response)
    {
        m_server.on("GET", QStringLiteral("/segment/") + name).always(std::move(response));
        return m_server.url(QStringLiteral("/segment/") + name).toString();
    }
    QString segment(const QString &name, const std::vector<edge::ChunkedMessage> &messages)
    {
        return segment(name, FakeHttpResponse::stream().chunk(frames(messages)));
    }

    QUrl viewUrl() const { return m_server.url(QStringLiteral("/view")); }
    QList<qint64> viewPositions() const
    {
        QList<qint64> result;
        for (const auto &request : m_server.requests(QStringLiteral("/view")))
            result << request.query.queryItemValue(QStringLiteral("at")).toLongLong();
        return result;
    }

private:
    FakeHttpServer &m_server;
    std::map<qint64, FakeHttpResponse> m_views;
};

class NdgrClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Logger::Setup quiet;
        quiet.threshold = Logger::Level::warning;
        appLog().setup(quiet);
    }

    static NdgrClient::Settings fastSettings()
    {
        auto settings = NdgrClient::Settings::standard();
        settings.endDrainTimeout = 0.4;
        settings.timeoutPolicy = {{1.0, 1.0}, {1.0, 1.0}};
        settings.retryPolicy.initialDelay = 0.05;
        settings.throttlePolicy.retryDelays = {0.05, 0.05, 0.05, 0.05};
        settings.wallClock = [] { return QDateTime::fromSecsSinceEpoch(now, Qt::UTC); };
        return settings;
    }

    std::shared_ptr<ConnectionDiagnostics> newAttempt()
    {
        return std::make_shared<ConnectionDiagnostics>([this](const QString &line) { lines << line; });
    }

    std::shared_ptr<ConnectionDiagnostics> start(qint64 begin, bool resume = false)
    {
        auto attempt = newAttempt();
        client->setDelegate(&delegate);
        client->connect(script.viewUrl(), QDateTime::fromSecsSinceEpoch(begin, Qt::UTC), attempt, resume);
        return attempt;
    }

    bool waitFinished(int timeoutMs = 5000)
    {
        return QTest::qWaitFor([&] { return delegate.finished(); }, timeoutMs);
    }

    int lineIndex(const QString &fragment, int from = 0) const
    {
        for (int i = from; i < lines.size(); ++i)
            if (lines[i].contains(fragment))
                return i;
        return -1;
    }

    int lineCount(const QString &fragment) const
    {
        return int(std::count_if(lines.begin(), lines.end(), [&](const QString &l) { return l.contains(fragment); }));
    }

    FakeHttpServer server;
    StreamScript script{server};
    RecordingNdgrDelegate delegate;
    std::unique_ptr<NdgrClient> client = std::make_unique<NdgrClient>(fastSettings());
    QStringList lines;
};

QStringList chatTexts(const QList<Chat> &chats)
{
    QStringList result;
    for (const auto &chat : chats)
        result << chat.comment;
    return result;
}

} // namespace

// How far back the begin time lies decides what is history and when the
// history is announced complete.
TEST_F(NdgrClientTest, BeginTimeDecidesHistoryAndOrder)
{
    struct Case {
        const char *name;
        qint64 beginAgo;
        QStringList events;
    };
    const QList<Case> cases{
        {"10 s back: completion first, all live", 10, {"complete", "first", "chat 1", "chat 2", "chat 3"}},
        {"64 s back: still live", 64, {"complete", "first", "chat 1", "chat 2", "chat 3"}},
        {"65 s back: first View is history", 65, {"first", "progress 2/1", "history 2", "complete", "chat 3"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        delegate.reset();
        lines.clear();
        const qint64 begin = now - c.beginAgo;
        script.view(begin, {segmentEntry(script.segment(QStringLiteral("a%1").arg(c.beginAgo),
                                                        {chatMessage("a1", 1, "one"), chatMessage("a2", 2, "two")})),
                            nextEntry(now - 5)});
        script.view(now - 5, {segmentEntry(script.segment(QStringLiteral("b%1").arg(c.beginAgo), {chatMessage("b3", 3, "three")}))});
        start(begin);
        ASSERT_TRUE(waitFinished());
        QStringList events = delegate.texts();
        ASSERT_FALSE(events.isEmpty());
        EXPECT_EQ(events.takeLast(), QStringLiteral("finish 次の取得位置なし（放送終了は未確認）"));
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(script.viewPositions(), (QList<qint64>{begin, now - 5}));
        EXPECT_FALSE(client->isStreaming());
    }
}

TEST_F(NdgrClientTest, TenMinutesBackCollectsHistoryPerViewThenGoesLive)
{
    script.view(now - 600, {segmentEntry(script.segment("h1", {chatMessage("1", 1, "h1"), chatMessage("2", 2, "h2")})),
                            segmentEntry(script.segment("h2", {chatMessage("3", 3, "h3")})), nextEntry(now - 300)});
    script.view(now - 300, {segmentEntry(script.segment("h3", {chatMessage("4", 4, "h4")})), nextEntry(now - 30)});
    script.view(now - 30, {segmentEntry(script.segment("l1", {chatMessage("5", 5, "live")}))});
    int viewsAskedAtCompletion = -1;
    delegate.onEvent = [&](const RecordingNdgrDelegate::Event &event) {
        if (event.text == QLatin1String("complete"))
            viewsAskedAtCompletion = int(server.requests(QStringLiteral("/view")).size());
    };
    start(now - 600);
    ASSERT_TRUE(waitFinished());

    EXPECT_EQ(delegate.texts(), (QStringList{"first", "progress 3/2", "history 3", "progress 4/3", "history 1",
                                             "complete", "chat 5", "finish 次の取得位置なし（放送終了は未確認）"}));
    EXPECT_EQ(chatTexts(delegate.historyChats), (QStringList{"h1", "h2", "h3", "h4"}));
    // The completion comes before the first View at the margin is asked for.
    EXPECT_EQ(viewsAskedAtCompletion, 2);
    EXPECT_EQ(lineCount(QStringLiteral("NDGR取得集計: 履歴取得完了")), 1);
    EXPECT_EQ(client->resumeAt(), now - 30);
    // End lines, in order, with the cumulative segment count.
    const int loopEnd = lineIndex(QStringLiteral("NDGR Viewループ終了: 次の取得位置なし (segments=4)"));
    const int endLine = lineIndex(QStringLiteral("NDGR終了通知: 次の取得位置なし（放送終了は未確認）, 重複除外=0"));
    const int stopLine = lineIndex(QStringLiteral("NDGR停止: 受信Taskと当該接続のHTTPをキャンセル, 重複除外=0"));
    EXPECT_GE(loopEnd, 0);
    EXPECT_LT(loopEnd, endLine);
    EXPECT_LT(endLine, stopLine);
}
