/*
 * Drives NdgrClient against local fake HTTP servers and checks what reaches its delegate, which
 * requests arrive and what its diagnostics log. StreamScript answers the View address by its at
 * value and serves segments by path; RecordingNdgrDelegate keeps the callbacks as short texts such
 * as "chat 1" or "progress 2/1". A typical test scripts its answers, calls start(), runs the event
 * loop until the finish event, then compares texts, request positions and log lines. The fixture's
 * short limits keep the waits brief, and its fixed wall clock decides which Views count as
 * history, so times are written as offsets from now.
 */
#include "EventLoopWait.h"
#include "FakeHttpServer.h"
#include "Infrastructures/Http/HttpSession.h"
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
    // The handler looks the position up when a request comes in, so a test can script Views in any
    // order and swap an answer between two attempts. A position that was not scripted gives 404
    // instead of leaving the client waiting. The handler keeps a pointer to this object, which
    // must therefore live as long as the server answers /view.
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

    // All entries go out as one piece and the body then ends, so the client sees a complete View.
    // Scripting the same position again replaces its answer.
    void view(qint64 at, const std::vector<edge::ChunkedEntry> &entries)
    {
        m_views[at] = FakeHttpResponse::stream().chunk(frames(entries));
    }
    void view(qint64 at, FakeHttpResponse response) { m_views[at] = std::move(response); }

    // Returns the full address, ready to be put into segmentEntry(). A name registered again gets
    // the new answer while its address stays the same; the broken-frame test relies on this.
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

// Shared set-up: one server, its script, a recording delegate and a client with shortened limits.
// The script registers its handler on the server, so the server has to be declared first. lines
// collects the log of every attempt started through newAttempt(), which is why the loops that
// count log lines clear it for each case.
class NdgrClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Logger::Setup quiet;
        quiet.threshold = Logger::Level::warning;
        appLog().setup(quiet);
    }

    // Starts from the standard settings, so values not set here, such as the retry limit, keep
    // their normal size. Each pair of limits is header wait, then body wait, in seconds, first for
    // the View and then for segments. The four throttle delays match the four waits the endless
    // 429 test expects. The clock stands still at now, so the age of a begin time is exact however
    // slowly a test runs.
    static NdgrClient::Settings fastSettings()
    {
        auto settings = NdgrClient::Settings::standard();
        settings.endDrainTimeout = 1.0;
        settings.timeoutPolicy = {{1.0, 1.0}, {1.0, 1.0}};
        settings.retryPolicy.initialDelay = 0.05;
        settings.throttlePolicy.retryDelays = {0.05, 0.05, 0.05, 0.05};
        settings.wallClock = [] { return QDateTime::fromSecsSinceEpoch(now, Qt::UTC); };
        return settings;
    }

    // Each attempt has its own diagnostics object, but all of them append to lines; tests that mix
    // two attempts tell them apart by the id in a line or by the pointer given to
    // delegate.texts().
    std::shared_ptr<ConnectionDiagnostics> newAttempt()
    {
        return std::make_shared<ConnectionDiagnostics>([this](const QString &line) { lines << line; });
    }

    // Connects from begin, in Unix seconds. With resume the begin time is still passed, but the
    // client goes on from the position and the delivered ids it kept. The returned attempt lets a
    // test filter events by it.
    std::shared_ptr<ConnectionDiagnostics> start(qint64 begin, bool resume = false)
    {
        auto attempt = newAttempt();
        client->setDelegate(&delegate);
        client->connect(script.viewUrl(), QDateTime::fromSecsSinceEpoch(begin, Qt::UTC), attempt, resume);
        return attempt;
    }

    // Runs the event loop until the delegate has an end, or returns false when the time is up. A
    // second attempt needs delegate.reset() before it, or the end of the previous one satisfies
    // the wait at once.
    bool waitFinished(int timeoutMs = 5000)
    {
        return waitUntil([&] { return delegate.finished(); }, timeoutMs);
    }

    // Index of the first matching line at or after from, so comparing two indexes shows the order
    // of log lines. A line that was not written gives -1 and would look like the earliest, so the
    // first index of such a chain is checked to be at least 0.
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
    // events leaves out the final finish, which is the same for all cases and checked apart. In
    // "progress 2/1" the first number is the chats collected so far and the second the segments.
    // The rows at 64 and 65 s sit on either side of the limit: one second more turns the first
    // View from live into history.
    struct Case {
        const char *name;
        qint64 beginAgo;
        QStringList events;
        int viewsAskedAtCompletion;
    };
    const QList<Case> cases{
        {"10 s back: completion first, all live", 10, {"complete", "first", "chat 1", "chat 2", "chat 3"}, 0},
        {"64 s back: still live", 64, {"complete", "first", "chat 1", "chat 2", "chat 3"}, 0},
        {"65 s back: first View is history", 65, {"first", "progress 2/1", "history 2", "complete", "chat 3"}, 1},
    };
    // -1 means that no completion was seen. The hook counts the View requests at the moment of the
    // notification: 0 shows that it came before any had reached the server, 1 that it waited for
    // the first View but not for the second.
    int viewsAskedAtCompletion = -1;
    delegate.onEvent = [&](const RecordingNdgrDelegate::Event &event) {
        if (event.text == QLatin1String("complete"))
            viewsAskedAtCompletion = int(server.requests(QStringLiteral("/view")).size());
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        delegate.reset();
        lines.clear();
        viewsAskedAtCompletion = -1;
        const qint64 begin = now - c.beginAgo;
        // The age is part of the segment name, so each case has addresses of its own. The chat ids
        // do repeat between the cases; they are delivered each time because a connect without
        // resume forgets the earlier ones.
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
        EXPECT_EQ(viewsAskedAtCompletion, c.viewsAskedAtCompletion);
        EXPECT_EQ(lineCount(QStringLiteral("NDGR取得集計: 履歴取得完了")), 1);
        EXPECT_EQ(script.viewPositions(), (QList<qint64>{begin, now - 5}));
        EXPECT_FALSE(client->isStreaming());
    }
}

TEST_F(NdgrClientTest, TenMinutesBackCollectsHistoryPerViewThenGoesLive)
{
    // The two Views older than the margin give history, the one 30 s back is live. Of the history,
    // only comment 1 carries a server time, so its date can be told from the others.
    script.view(now - 600, {segmentEntry(script.segment("h1", {atServerTime(chatMessage("1", 1, "h1"), now - 590),
                                                               chatMessage("2", 2, "h2")})),
                            segmentEntry(script.segment("h2", {chatMessage("3", 3, "h3")})), nextEntry(now - 300)});
    script.view(now - 300, {segmentEntry(script.segment("h3", {chatMessage("4", 4, "h4")})), nextEntry(now - 30)});
    // The live segment repeats a history comment: it was handed over already.
    script.view(now - 30, {segmentEntry(script.segment("l1", {chatMessage("1", 1, "h1"), chatMessage("5", 5, "live")}))});
    int viewsAskedAtCompletion = -1;
    delegate.onEvent = [&](const RecordingNdgrDelegate::Event &event) {
        if (event.text == QLatin1String("complete"))
            viewsAskedAtCompletion = int(server.requests(QStringLiteral("/view")).size());
    };
    const QDateTime before = QDateTime::currentDateTimeUtc();
    start(now - 600);
    ASSERT_TRUE(waitFinished());

    // Progress is cumulative, while history counts one View's batch: the first View has 3 chats
    // from 2 segments (progress 3/2, history 3), the second adds 1 chat from a third segment
    // (progress 4/3, history 1). The live data after the completion brings no second "first".
    EXPECT_EQ(delegate.texts(), (QStringList{"first", "progress 3/2", "history 3", "progress 4/3", "history 1",
                                             "complete", "chat 5", "finish 次の取得位置なし（放送終了は未確認）"}));
    EXPECT_EQ(chatTexts(delegate.historyChats), (QStringList{"h1", "h2", "h3", "h4"}));
    EXPECT_EQ(client->duplicateCount(), 1);
    // A history row carries the comment's server time, not when it was fetched.
    EXPECT_EQ(delegate.historyChats[0].date, QDateTime::fromSecsSinceEpoch(now - 590, Qt::UTC));
    EXPECT_GE(delegate.historyChats[1].date, before);
    EXPECT_GE(delegate.liveChats[0].date, before);
    // The completion comes before the first View at the margin is asked for.
    EXPECT_EQ(viewsAskedAtCompletion, 2);
    EXPECT_EQ(lineCount(QStringLiteral("NDGR取得集計: 履歴取得完了")), 1);
    // The last View named no next position, so the client still points at the one it read last.
    EXPECT_EQ(client->resumeAt(), now - 30);
    // End lines, in order, with the cumulative segment count.
    const int loopEnd = lineIndex(QStringLiteral("NDGR Viewループ終了: 次の取得位置なし (segments=4)"));
    const int endLine = lineIndex(QStringLiteral("NDGR終了通知: 次の取得位置なし（放送終了は未確認）, 重複除外=1"));
    const int stopLine = lineIndex(QStringLiteral("NDGR停止: 受信Taskと当該接続のHTTPをキャンセル, 重複除外=1"));
    EXPECT_GE(loopEnd, 0);
    EXPECT_LT(loopEnd, endLine);
    EXPECT_LT(endLine, stopLine);
    // First data of each kind is noted once per attempt.
    EXPECT_EQ(lineCount(QStringLiteral("この接続で初めてデータを受信")), 2);
}

TEST_F(NdgrClientTest, StartLinesShowTheConstructionValues)
{
    // The fixture's client has shortened limits, so this test builds one with the default
    // settings. The View sends headers and then hangs, which keeps the attempt open until the
    // disconnect at the end.
    client = std::make_unique<NdgrClient>();
    script.view(now - 10, FakeHttpResponse::stream().sendHeaders().hang());
    start(now - 10);
    // Checked without running the event loop: connect writes these lines before it returns.
    ASSERT_GE(lines.size(), 5);
    const QStringList expected{
        "NDGR取得制御: 最小間隔=0.0秒, HTTP 429待機再試行上限=4回",
        "NDGR通信再試行: 上限=5回（初回取得を除く）, 初回待機=0.5秒, 以降は倍率1.5・±50%の揺らぎ",
        "NDGR通信接続更新: タイムアウト後のURLSession更新=true, HTTP計測の接続再利用で効果を確認",
        "NDGR通信接続予防更新: Session再利用上限=300.0秒（作成時から）, 新規HTTP割り当て時に確認, 受信中の通信は継続, "
        "更新後の初回HTTPを計測",
        QStringLiteral("NDGR開始 (View: ヘッダー待ち=60.0秒, 本文待ち=60.0秒 / Segment: ヘッダー待ち=10.0秒, "
                       "本文待ち=30.0秒), 再開=false, at=%1").arg(now - 10)};
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(lines[i].contains(QStringLiteral("秒 ") + expected[i] + QStringLiteral(" | "))) << lines[i].toStdString();
    client->disconnect();
}

// Frames cut anywhere between pieces, even inside a length prefix, arrive
// once each and in order; a signal counts as first data, a marquee as a chat.
TEST_F(NdgrClientTest, FramesSplitAnywhereArriveInOrder)
{
    const QByteArray body = frames(std::vector{signalMessage(), chatMessage("1", 1, "one"), marqueeState("m", "operator"),
                                         chatMessage("2", 2, std::string(300, 'y'))});
    auto response = FakeHttpResponse::stream();
    qsizetype offset = 0;
    // The numbers are offsets into the body, not lengths: 1, 2 and 5 give pieces of 1, 1 and 3
    // bytes. The short pauses help to keep the pieces from arriving as one, and everything after
    // byte 100 goes out last.
    for (const qsizetype cut : {1, 2, 5, 9, 20, 40, 41, 42, 100}) {
        response.chunk(body.mid(offset, cut - offset)).delayMs(2);
        offset = cut;
    }
    response.chunk(body.mid(offset));
    script.view(now - 10, {segmentEntry(script.segment("split", response))});
    start(now - 10);
    ASSERT_TRUE(waitFinished());
    // The signal alone brings "first" and no chat. The marquee shows as "chat 0" because an
    // operator comment has no number of its own.
    EXPECT_EQ(delegate.texts(), (QStringList{"complete", "first", "chat 1", "chat 0", "chat 2",
                                             "finish 次の取得位置なし（放送終了は未確認）"}));
    ASSERT_EQ(delegate.liveChats.size(), 3);
    EXPECT_EQ(delegate.liveChats[1].comment, QStringLiteral("operator"));
    EXPECT_EQ(delegate.liveChats[1].premium, Premium::caster);
    EXPECT_EQ(delegate.liveChats[2].comment.size(), 300);
}

// A live chat is dated when its body piece arrived, by the client's own wall
// clock (tests run on a virtual one): every chat of a piece gets that piece's time.
TEST_F(NdgrClientTest, LiveChatsAreDatedByTheInjectedWallClockWhenTheirPieceArrives)
{
    // The clock lives behind a shared pointer, so the test can move it while the client holds the
    // function that reads it. With the extra 250 ms, a date cut to whole seconds would fail the
    // comparisons below.
    auto wallNow = std::make_shared<QDateTime>(QDateTime::fromMSecsSinceEpoch(now * 1000 + 250, Qt::UTC));
    auto settings = fastSettings();
    settings.wallClock = [wallNow] { return *wallNow; };
    client = std::make_unique<NdgrClient>(settings);
    script.view(now - 10, {segmentEntry(script.segment("live", FakeHttpResponse::held()))});
    start(now - 10);
    const auto segment = server.waitForHeldResponder();
    ASSERT_TRUE(segment);
    segment->sendChunk(frames(std::vector{chatMessage("1", 1, "a"), chatMessage("2", 2, "b")}));
    // Both chats have to be in before the clock moves, or the first piece might be dated 7 s late.
    ASSERT_TRUE(waitUntil([&] { return delegate.liveChats.size() == 2; }));
    const QDateTime firstPiece = *wallNow;
    *wallNow = wallNow->addSecs(7);
    segment->sendChunk(frames(std::vector{chatMessage("3", 3, "c")}));
    segment->endBody();
    ASSERT_TRUE(waitFinished());
    ASSERT_EQ(delegate.liveChats.size(), 3);
    EXPECT_EQ(delegate.liveChats[0].date, firstPiece);
    EXPECT_EQ(delegate.liveChats[1].date, firstPiece);
    EXPECT_EQ(delegate.liveChats[2].date, *wallNow);
}

// Segment children of one View: eight at most, the ninth only after one ended.
TEST_F(NdgrClientTest, TwelveSegmentsAtMostEightInFlight)
{
    // The segments are held until eight have been seen and the probes are answered. The fixture's
    // limit of 1 s could end them before that and start retries, which would spoil the counts.
    auto settings = fastSettings();
    settings.timeoutPolicy.segment = {5.0, 5.0};
    client = std::make_unique<NdgrClient>(settings);
    // Two origins, so the HTTP client's own per-host connection limit does
    // not hide the client's cap.
    FakeHttpServer other;
    std::vector<edge::ChunkedEntry> entries;
    for (int i = 1; i <= 12; ++i) {
        FakeHttpServer &host = i % 2 ? server : other;
        const QString path = QStringLiteral("/segment/s%1").arg(i);
        // Held until the test answers, so none frees its place early.
        host.on("GET", path).always(FakeHttpResponse::held());
        entries.push_back(segmentEntry(host.url(path).toString()));
    }
    entries.push_back(nextEntry(now - 30));
    script.view(now - 600, entries);
    script.view(now - 30, std::vector<edge::ChunkedEntry>{});

    const QString sentinelPath = QStringLiteral("/sentinel");
    server.on("GET", sentinelPath).always(FakeHttpResponse::text(200, "ok"));
    other.on("GET", sentinelPath).always(FakeHttpResponse::text(200, "ok"));
    auto segmentRequests = [&] {
        return int(server.requests().size() + other.requests().size()) - int(script.viewPositions().size())
            - int(server.requests(sentinelPath).size() + other.requests(sentinelPath).size());
    };
    start(now - 600);
    ASSERT_TRUE(waitUntil([&] { return segmentRequests() >= 8; }, 3000));
    // A ninth segment would have been asked for together with the eighth: a
    // request sent after them to both hosts and answered comes after it.
    auto probe = HttpSession::create();
    int probesAnswered = 0;
    // The probes go through a session of their own, so the client's cap does not hold them back.
    // Both hosts are asked, since the segments are spread over both.
    for (FakeHttpServer *host : {&server, &other})
        probe->request(HttpRequest::get(host->url(sentinelPath)))->onComplete([&](const HttpCompletion &) { ++probesAnswered; });
    ASSERT_TRUE(waitUntil([&] { return probesAnswered == 2; }));
    EXPECT_EQ(segmentRequests(), 8);
    // Each answered segment frees a place for the next one.
    const auto answerHeldSegments = [&] {
        // Serves as the wait condition, so it runs again and again: each pass answers whatever is
        // held by then, which lets the client ask for more, until the end arrives.
        for (FakeHttpServer *host : {&server, &other}) {
            while (auto responder = host->takeHeldResponder()) {
                // The number in the path, such as 9 from /segment/s9, becomes the chat's id and
                // number, so no chat is dropped as a duplicate.
                const int i = responder->request().path.mid(QStringLiteral("/segment/s").size()).toInt();
                responder->sendHeaders(200);
                responder->sendChunk(frames(std::vector{chatMessage(std::to_string(i), i, "c")}));
                responder->endBody();
            }
        }
        return delegate.finished();
    };
    ASSERT_TRUE(waitUntil(answerHeldSegments, 10000));
    EXPECT_EQ(segmentRequests(), 12);
    EXPECT_EQ(delegate.texts(), (QStringList{"first", "progress 12/12", "history 12", "complete",
                                             "finish 次の取得位置なし（放送終了は未確認）"}));
}

// An open View and eight streaming segments of one host: more than Qt keeps
// connections to a host in one network manager. No segment may wait for a
// connection, or its header time-out would expire before it was even sent.
TEST_F(NdgrClientTest, OpenViewAndEightStreamingSegmentsOfOneHostRunAtOnce)
{
    auto settings = fastSettings();
    // The View's limits stay well clear of its 0.8 s pause: only the segments' are at stake.
    settings.timeoutPolicy.view = {5.0, 5.0};
    // A segment lasts about 0.9 s. One that had to wait for another's connection would pass its
    // 0.5 s header limit first, while the 0.3 s pauses stay below the body limit of 1 s.
    settings.timeoutPolicy.segment = {0.5, 1.0};
    client = std::make_unique<NdgrClient>(settings);
    std::vector<edge::ChunkedEntry> entries;
    for (int i = 1; i <= 8; ++i) {
        const std::string id = std::to_string(i);
        // Ids and numbers differ across all segments: segment 1 gives 1a and 1b with the numbers 2
        // and 3, segment 8 gives 8a and 8b with 16 and 17. Nothing is dropped as a duplicate, so
        // 16 chats must arrive.
        entries.push_back(segmentEntry(script.segment(
            QStringLiteral("open%1").arg(i),
            FakeHttpResponse::stream()
                .sendHeaders()
                .delay(0.3)
                .chunk(frame(chatMessage(id + "a", 2 * i, "c")))
                .delay(0.3)
                .chunk(frame(chatMessage(id + "b", 2 * i + 1, "c")))
                .delay(0.3))));
    }
    // The View stays open for a while after its segment entries, as a live one does.
    script.view(now - 10, FakeHttpResponse::stream().chunk(frames(entries)).delay(0.8).chunk(frame(nextEntry(now - 5))));
    script.view(now - 5, std::vector<edge::ChunkedEntry>{});

    start(now - 10);
    // The View and its eight segments make nine requests, and nine open connections show that none
    // of them waits for another's. The tenth request, counted at the end, is the second View.
    ASSERT_TRUE(waitUntil([&] { return server.requestCount() >= 9; }, 3000));
    EXPECT_EQ(server.openConnectionCount(), 9);
    ASSERT_TRUE(waitFinished());
    EXPECT_EQ(delegate.finishReason->which(), NdgrFinishReason::Case::noNextPosition);
    EXPECT_EQ(delegate.liveChats.size(), 16);
    EXPECT_EQ(lineCount(QStringLiteral("期限到達")), 0) << lines.join('\n').toStdString();
    EXPECT_EQ(lineCount(QStringLiteral("通信接続を更新")), 0);
    EXPECT_EQ(server.requestCount(), 10) << "each segment once, no retry";
}

TEST_F(NdgrClientTest, BackwardAndPreviousAreSkippedAndTheLastNextCounts)
{
    // The position now - 8 is not scripted, so following the first next would get a 404. The
    // previous entry names a segment that exists, which would show up among the requests if it
    // were fetched.
    script.view(now - 10, {backwardEntry(), previousEntry(script.segment("old", {chatMessage("x", 9, "old")})),
                           nextEntry(now - 8), nextEntry(now - 5)});
    script.view(now - 5, std::vector<edge::ChunkedEntry>{});
    start(now - 10);
    ASSERT_TRUE(waitFinished());
    EXPECT_EQ(script.viewPositions(), (QList<qint64>{now - 10, now - 5}));
    EXPECT_TRUE(server.requests(QStringLiteral("/segment/old")).isEmpty());
    EXPECT_GE(lineIndex(QStringLiteral("NDGR Viewループ終了: 次の取得位置なし (segments=0)")), 0);
}

TEST_F(NdgrClientTest, SegmentAddressesOtherThanHttpFailTheView)
{
    // An empty address, other schemes, no scheme and an http address without a host are all
    // refused before a segment is requested. The next entry would lead to a second View request if
    // the View went on past the bad segment.
    for (const QString &uri : {QString(), QStringLiteral("file:///etc/passwd"), QStringLiteral("qrc:/images/a.png"),
                               QStringLiteral("http://"), QStringLiteral("no address at all")}) {
        SCOPED_TRACE(uri.toStdString());
        delegate.reset();
        server.clearRequests();
        script.view(now - 10, {segmentEntry(uri), nextEntry(now - 5)});
        start(now - 10);
        ASSERT_TRUE(waitFinished());
        ASSERT_EQ(delegate.finishReason->which(), NdgrFinishReason::Case::failure);
        EXPECT_TRUE(NdgrStreamError::is(delegate.finishReason->error(), NdgrStreamError::Case::invalidSegmentURL));
        EXPECT_EQ(delegate.finishReason->description(), QStringLiteral("通信・解析失敗 NDGR Segment取得先が不正"));
        EXPECT_EQ(server.requestCount(), 1); // the View alone
    }
}

TEST_F(NdgrClientTest, ViewAddressOtherThanHttpIsNeverRequested)
{
    // start() uses the script's address, so the connect is written out here. The failure must not
    // count as retryable, because the same address would be refused again.
    client->setDelegate(&delegate);
    client->connect(QUrl(QStringLiteral("file:///etc/passwd")), QDateTime::fromSecsSinceEpoch(now - 10, Qt::UTC),
                    newAttempt(), false);
    ASSERT_TRUE(waitFinished());
    EXPECT_EQ(delegate.finishReason->which(), NdgrFinishReason::Case::failure);
    EXPECT_FALSE(ConnectionDiagnostics::isRetryable(delegate.finishReason->error()));
}

// The program's end in one of four pending segments: the other three get the
// drain time to finish.
TEST_F(NdgrClientTest, ProgramEndDrainsPendingSegments)
{
    // Segment limits well past the drain, so only the drain ends a silent segment.
    auto settings = fastSettings();
    settings.timeoutPolicy.segment = {5.0, 5.0};
    client = std::make_unique<NdgrClient>(settings);
    struct Case {
        const char *name;
        bool lastSegmentHangs;
        QString completionLine;
    };
    for (const Case &c : {Case{"all finish in time", false, QStringLiteral("NDGR終了待ち完了: 取得失敗Segment=0")},
                          Case{"one outlives the drain", true, QStringLiteral("NDGR終了待ち完了: 取得失敗Segment=1")}}) {
        SCOPED_TRACE(c.name);
        delegate.reset();
        lines.clear();
        server.clearRequests();
        const QString tag = c.lastSegmentHangs ? QStringLiteral("h") : QStringLiteral("f");
        // Headers at once, the chat after 0.1 s: normally still pending when the first segment
        // reports the end, yet well within the 1 s drain.
        auto slow = [](const std::string &id, int no) {
            return FakeHttpResponse::stream().sendHeaders().delay(0.1).chunk(frames(std::vector{chatMessage(id, no, "late")}));
        };
        // Chat 9 follows the end state in the same segment and must not be delivered. The next
        // entry must not be followed either, since nothing new is fetched after the program's end.
        script.view(now - 10,
                    {segmentEntry(script.segment(tag + "1", {chatMessage(tag.toStdString() + "1", 1, "before"), endedState(),
                                                             chatMessage(tag.toStdString() + "9", 9, "never")})),
                     segmentEntry(script.segment(tag + "2", slow(tag.toStdString() + "2", 2))),
                     segmentEntry(script.segment(tag + "3", slow(tag.toStdString() + "3", 3))),
                     segmentEntry(script.segment(tag + "4", c.lastSegmentHangs ? FakeHttpResponse::stream().sendHeaders().hang()
                                                                               : slow(tag.toStdString() + "4", 4))),
                     nextEntry(now - 5)});
        start(now - 10);
        ASSERT_TRUE(waitFinished());
        EXPECT_EQ(delegate.finishReason->which(), NdgrFinishReason::Case::programEnded);
        QStringList expected{"complete", "first", "chat 1", "chat 2", "chat 3"};
        if (!c.lastSegmentHangs)
            expected << "chat 4";
        expected << "finish サーバーから放送終了を確認";
        QStringList events = delegate.texts();
        // The three slow segments may end in any order.
        std::sort(events.begin() + 3, events.end() - 1);
        EXPECT_EQ(events, expected);
        // Three segments remain because the first one has reported the end. The hanging one is
        // cancelled and logged as a failed segment, but the reason given to the delegate stays
        // programEnded.
        EXPECT_EQ(lineCount(QStringLiteral("NDGR Segment: サーバーから放送終了状態を受信")), 1);
        EXPECT_EQ(lineCount(QStringLiteral("NDGR終了待ち開始: 残りSegment=3, 上限=1.0秒, 新規取得・復旧は行わない")), 1);
        EXPECT_EQ(lineCount(QStringLiteral("NDGR終了待ち上限: 未完了Segment=1, HTTPをキャンセルして終了")),
                  c.lastSegmentHangs ? 1 : 0);
        EXPECT_EQ(lineCount(QStringLiteral("NDGR終了待ち: Segment取得失敗、放送終了を優先: ")), c.lastSegmentHangs ? 1 : 0);
        EXPECT_EQ(lineCount(c.completionLine), 1);
        EXPECT_EQ(script.viewPositions(), (QList<qint64>{now - 10})); // the next View is never asked for
    }
}

TEST_F(NdgrClientTest, FirstOfTwoSegmentFailuresIsTheReason)
{
    // The 404 is complete at once, while the 503 keeps its body open for 0.3 s more. Both failures
    // are logged, but only the first one decides the reason.
    script.view(now - 10, {segmentEntry(script.segment("bad1", FakeHttpResponse::status(404))),
                           segmentEntry(script.segment("bad2", FakeHttpResponse::stream(503).sendHeaders().delay(0.3).endBody()))});
    start(now - 10);
    ASSERT_TRUE(waitFinished());
    EXPECT_EQ(delegate.finishReason->description(), QStringLiteral("通信・解析失敗 HTTP 404"));
    EXPECT_EQ(lineCount(QStringLiteral("NDGR Segment失敗 → View待機を解除: HTTP 404")), 1);
    EXPECT_EQ(lineCount(QStringLiteral("NDGR Segment失敗 → View待機を解除: HTTP 503")), 1);
    EXPECT_EQ(lineCount(QStringLiteral("の応答本文をNDGR受信・解析の対象外にする")), 2);
}

// A resumed connect continues where the last one stopped and drops what was
// delivered; a fresh one starts over.
TEST_F(NdgrClientTest, ResumeKeepsPositionAndDeduplication)
{
    const QString first = script.segment("r1", {chatMessage("a", 1, "a"), chatMessage("b", 2, "b")});
    // Repeats b and adds two chats with an empty id, so the resumed attempt meets one known
    // comment and two that cannot be recognised as repeats.
    const QString second = script.segment("r2", {chatMessage("b", 2, "b"), chatMessage("c", 3, "c"), chatMessage("", 4, "x"),
                                                 chatMessage("", 4, "x")});
    script.view(now - 10, {segmentEntry(first), nextEntry(now - 5)});
    script.view(now - 5, FakeHttpResponse::status(503));
    start(now - 10);
    ASSERT_TRUE(waitFinished());
    EXPECT_EQ(delegate.finishReason->description(), QStringLiteral("通信・解析失敗 HTTP 503"));
    EXPECT_TRUE(ConnectionDiagnostics::isRetryable(delegate.finishReason->error()));
    EXPECT_EQ(chatTexts(delegate.liveChats), (QStringList{"a", "b"}));

    script.view(now - 5, {segmentEntry(second)});
    delegate.reset();
    start(now - 10, true);
    ASSERT_TRUE(waitFinished());
    // "b" was delivered before; messages without an id are never dropped.
    EXPECT_EQ(chatTexts(delegate.liveChats), (QStringList{"c", "x", "x"}));
    EXPECT_EQ(client->duplicateCount(), 1);
    EXPECT_GE(lineIndex(QStringLiteral("NDGR終了通知: 次の取得位置なし（放送終了は未確認）, 重複除外=1")), 0);

    delegate.reset();
    // Without resume both the position and the known ids are forgotten, so a and b come again.
    // Chat b still comes only once, because its repeat in the second segment falls within this
    // attempt.
    start(now - 10, false);
    ASSERT_TRUE(waitFinished());
    EXPECT_EQ(chatTexts(delegate.liveChats), (QStringList{"a", "b", "c", "x", "x"}));
    // First attempt: now - 10, then now - 5, whose 503 is not tried again. Resume: now - 5 alone,
    // although its begin time was now - 10. Fresh start: now - 10 and now - 5.
    EXPECT_EQ(script.viewPositions(), (QList<qint64>{now - 10, now - 5, now - 5, now - 10, now - 5}));
}

// History an attempt collected but never handed over (it stopped before its
// View ended) is not taken as delivered: the resumed attempt delivers it.
TEST_F(NdgrClientTest, HistoryThatNeverReachedTheDelegateComesWithTheResume)
{
    // The segment hands over two chats and then hangs, so the View cannot end and its history is
    // not passed on.
    script.view(now - 600, {segmentEntry(script.segment(
                               "stuck", FakeHttpResponse::stream()
                                            .chunk(frames(std::vector<edge::ChunkedMessage>{chatMessage("1", 1, "h1"),
                                                                                            chatMessage("2", 2, "h2")}))
                                            .hang())),
                            nextEntry(now - 30)});
    start(now - 600);
    ASSERT_TRUE(waitUntil([&] { return delegate.texts().contains(QStringLiteral("first")); }));
    client->disconnect();
    EXPECT_TRUE(delegate.historyChats.isEmpty());

    script.view(now - 600, {segmentEntry(script.segment("again", {chatMessage("1", 1, "h1"), chatMessage("2", 2, "h2"),
                                                                  chatMessage("3", 3, "h3")})),
                            nextEntry(now - 30)});
    script.view(now - 30, {segmentEntry(script.segment("live", {chatMessage("2", 2, "h2"), chatMessage("4", 4, "l4")}))});
    delegate.reset();
    start(now - 600, true);
    ASSERT_TRUE(waitFinished());
    // Had h1 and h2 been marked as known when they were first read, only h3 would come here. The
    // one duplicate counted below is comment 2 in the live segment, delivered as history just
    // before.
    EXPECT_EQ(chatTexts(delegate.historyChats), (QStringList{"h1", "h2", "h3"}));
    EXPECT_EQ(chatTexts(delegate.liveChats), QStringList{"l4"});
    EXPECT_EQ(client->duplicateCount(), 1);
}

// A new connect while the old attempt still streams: nothing more of the old
// attempt reaches the delegate, not even the chat whose message brought the
// first data.
TEST_F(NdgrClientTest, ConnectWhileStreamingSilencesTheOldAttempt)
{
    script.view(now - 10, {segmentEntry(script.segment("slow", FakeHttpResponse::held()))});
    script.view(now - 3, {segmentEntry(script.segment("fresh", {chatMessage("3", 3, "new")}))});
    std::shared_ptr<ConnectionDiagnostics> second;
    // Connects from inside the old attempt's callback, before it can go on to the chat. second is
    // set before the connect and checked here, because the new attempt sends a "first" of its own
    // and would otherwise connect once more.
    delegate.onEvent = [&](const RecordingNdgrDelegate::Event &event) {
        if (event.text == QLatin1String("first") && !second) {
            second = newAttempt();
            client->connect(script.viewUrl(), QDateTime::fromSecsSinceEpoch(now - 3, Qt::UTC), second, false);
        }
    };
    const auto first = start(now - 10);
    const auto oldSegment = server.waitForHeldResponder();
    ASSERT_TRUE(oldSegment);
    oldSegment->sendChunk(frames(std::vector{chatMessage("1", 1, "old")}));
    ASSERT_TRUE(waitFinished());
    // The old segment's last piece goes out; the old attempt's HTTP has been
    // cancelled, so the connection closes and the piece can reach no one.
    oldSegment->sendChunk(frames(std::vector{chatMessage("2", 2, "old too")}));
    ASSERT_TRUE(waitUntil([&] { return !oldSegment->isConnected(); }));
    ASSERT_TRUE(runPostedEvents());
    // The old attempt's chat 1 came in the message that brought "first"; it is absent here because
    // the new connect came in between.
    EXPECT_EQ(delegate.texts(first.get()), (QStringList{"complete", "first"}));
    EXPECT_EQ(delegate.texts(second.get()),
              (QStringList{"complete", "first", "chat 3", "finish 次の取得位置なし（放送終了は未確認）"}));
    const int stopOfFirst = lineIndex(QStringLiteral("NDGR停止: 受信Taskと当該接続のHTTPをキャンセル"));
    ASSERT_GE(stopOfFirst, 0);
    EXPECT_TRUE(lines[stopOfFirst].contains(first->id()));
}

TEST_F(NdgrClientTest, DisconnectStopsOnceAndIdleDisconnectSaysNothing)
{
    client->disconnect();
    EXPECT_TRUE(lines.isEmpty());

    script.view(now - 10, FakeHttpResponse::held());
    start(now - 10);
    const auto view = server.waitForHeldResponder();
    ASSERT_TRUE(view);
    view->sendHeaders(200);
    // The second call finds the attempt already stopped, so the stop line appears once. A
    // disconnect sends the delegate no finish: "complete" stays its only event.
    client->disconnect();
    client->disconnect();
    // Once the View's connection is closed, what the stop set off has run.
    ASSERT_TRUE(waitUntil([&] { return !view->isConnected(); }));
    ASSERT_TRUE(runPostedEvents());
    EXPECT_EQ(lineCount(QStringLiteral("NDGR停止: 受信Taskと当該接続のHTTPをキャンセル, 重複除外=0")), 1);
    EXPECT_EQ(delegate.texts(), QStringList{"complete"}); // announced before the View was asked for
    EXPECT_FALSE(client->isStreaming());
}

TEST_F(NdgrClientTest, RateLimitIsWaitedOut)
{
    // respond() answers one request ahead of the script's handler, so the first View request gets
    // the 429 and the second the scripted content. Both ask for the same position.
    server.on("GET", "/view").respond(FakeHttpResponse::status(429).header("Retry-After", "0.1"));
    script.view(now - 10, {segmentEntry(script.segment("after429", {chatMessage("1", 1, "hi")}))});
    start(now - 10);
    ASSERT_TRUE(waitFinished());
    EXPECT_EQ(delegate.texts(), (QStringList{"complete", "wait", "first", "chat 1",
                                             "finish 次の取得位置なし（放送終了は未確認）"}));
    EXPECT_EQ(script.viewPositions(), (QList<qint64>{now - 10, now - 10}));
    EXPECT_GE(lineIndex(QStringLiteral("NDGR HTTP 429: 取得を一時停止")), 0);
}

TEST_F(NdgrClientTest, EndlessRateLimitEndsTheAttemptForGood)
{
    // The 429 is scripted for good, so each wait meets it again: the first request and one after
    // each of the four waits make five. The failure then has to count as not retryable, unlike the
    // 503 in the resume test.
    script.view(now - 10, FakeHttpResponse::status(429));
    start(now - 10);
    ASSERT_TRUE(waitFinished());
    EXPECT_EQ(delegate.texts().count(QStringLiteral("wait")), 4);
    EXPECT_EQ(delegate.finishReason->description(), QStringLiteral("通信・解析失敗 HTTP 429: 待機再試行上限に到達"));
    EXPECT_FALSE(ConnectionDiagnostics::isRetryable(delegate.finishReason->error()));
    EXPECT_EQ(script.viewPositions().size(), 5);
}

// Header and body time-outs renew the session and read the View again.
// The phase not under test gets the longer limit: the request's own idle
// time-out is the larger of the two, and were it as short as the phase's, it
// could end the transfer first (as a plain -1001, without the 期限到達 line).
TEST_F(NdgrClientTest, TimeoutsRenewTheSessionAndReadAgain)
{
    struct Case {
        const char *name;
        FakeHttpResponse stall;
        // Header wait, then body wait: the 0.3 s stands at the phase that stalls, so the log line
        // with 上限=0.3秒 names the limit under test.
        NdgrStreamTimeout::Limits limits;
    };
    const std::vector<edge::ChunkedEntry> entries{segmentEntry(script.segment("t", {chatMessage("1", 1, "hi")}))};
    for (const Case &c : {Case{"no headers", FakeHttpResponse::hangWithoutAnswer(), {0.3, 2.0}},
                          Case{"body stops", FakeHttpResponse::stream().chunk(frames(entries)).hang(), {2.0, 0.3}}}) {
        SCOPED_TRACE(c.name);
        auto settings = fastSettings();
        settings.timeoutPolicy.view = c.limits;
        client = std::make_unique<NdgrClient>(settings);
        delegate.reset();
        lines.clear();
        server.clearRequests();
        // Only the first request stalls; the retry gets the scripted View.
        server.on("GET", "/view").respond(c.stall);
        script.view(now - 10, entries);
        start(now - 10);
        ASSERT_TRUE(waitFinished());
        EXPECT_EQ(delegate.finishReason->which(), NdgrFinishReason::Case::noNextPosition);
        const auto views = server.requests(QStringLiteral("/view"));
        ASSERT_EQ(views.size(), 2);
        EXPECT_NE(views[0].connectionId, views[1].connectionId);
        EXPECT_EQ(chatTexts(delegate.liveChats), QStringList{"hi"}); // delivered once, whatever was repeated
        EXPECT_EQ(lineCount(QStringLiteral("期限到達: 上限=0.3秒, 当該HTTPの中止を要求")), 1);
        EXPECT_EQ(lineCount(QStringLiteral("通信接続を更新: 世代=1→2")), 1);
    }
}

// A View that never answers: every retry renews the session, and when the
// retries are used up the attempt ends, worth reconnecting.
TEST_F(NdgrClientTest, ViewThatNeverAnswersEndsTheAttemptAfterTheRetries)
{
    auto settings = fastSettings();
    settings.timeoutPolicy.view = {0.15, 0.15};
    settings.retryPolicy.initialDelay = 0.01;
    client = std::make_unique<NdgrClient>(settings);
    script.view(now - 10, FakeHttpResponse::hangWithoutAnswer());
    start(now - 10);
    ASSERT_TRUE(waitFinished(10000));
    EXPECT_EQ(delegate.texts(), (QStringList{"complete", "finish " + delegate.finishReason->description()}));
    EXPECT_EQ(delegate.finishReason->which(), NdgrFinishReason::Case::failure);
    EXPECT_TRUE(ConnectionDiagnostics::isRetryable(delegate.finishReason->error()));
    // The first request and maxRetries more. Each retry goes out in a new session generation, so
    // the five retries of the standard settings lead from 1 to 6, and 5→6 is the last step.
    EXPECT_EQ(server.requests(QStringLiteral("/view")).size(), 1 + settings.retryPolicy.maxRetries);
    EXPECT_EQ(lineCount(QStringLiteral("通信接続を更新: 世代=5→6")), 1);
    EXPECT_EQ(lineCount(QStringLiteral("再試行上限に到達")), 1);
    EXPECT_EQ(lineCount(QStringLiteral("NDGR終了通知: 通信・解析失敗 ")), 1);
    EXPECT_FALSE(client->isStreaming());
}

// A body that ends inside a frame, or can no longer be framed, fails the
// attempt as retryable; the resumed attempt reads the resource from its start.
TEST_F(NdgrClientTest, BrokenFramesEndTheAttemptAndAResumeReadsAgain)
{
    // Both good frames stand at the front of every body, so a and b must arrive before the
    // failure. Once a length prefix cannot be used, nothing shows where the next frame begins, so
    // the whole third frame in the last two cases is not delivered either.
    const QByteArray whole = frames(std::vector{chatMessage("a", 1, "a"), chatMessage("b", 2, "b")});
    const QByteArray third = frame(chatMessage("c", 3, "c"));
    struct Case {
        const char *name;
        QByteArray body;
    };
    for (const Case &c : {Case{"ends inside a frame", whole + third.left(third.size() / 2)},
                          Case{"malformed length prefix", whole + QByteArray(10, char(0xFF)) + third},
                          Case{"oversized frame", whole + QByteArray::fromHex("818080") + third}}) {
        SCOPED_TRACE(c.name);
        delegate.reset();
        const QString name = QString::fromLatin1(QByteArray(c.name).toHex());
        script.view(now - 10, {segmentEntry(script.segment(name, FakeHttpResponse::stream().chunk(c.body)))});
        start(now - 10);
        ASSERT_TRUE(waitFinished());
        EXPECT_EQ(delegate.finishReason->description(), QStringLiteral("通信・解析失敗 NDGRフレーム途中で受信終了"));
        EXPECT_TRUE(ConnectionDiagnostics::isRetryable(delegate.finishReason->error()));
        EXPECT_EQ(chatTexts(delegate.liveChats), (QStringList{"a", "b"}));

        // The same path now serves a good body. The resumed attempt reads all three frames from
        // the start, drops a and b as known, which makes the two duplicates, and delivers only c.
        script.segment(name, FakeHttpResponse::stream().chunk(whole + third));
        delegate.reset();
        start(now - 10, true);
        ASSERT_TRUE(waitFinished());
        EXPECT_EQ(chatTexts(delegate.liveChats), QStringList{"c"});
        EXPECT_EQ(client->duplicateCount(), 2);
    }
}

// A frame far longer than any piece arrives whole.
TEST_F(NdgrClientTest, LargeFrameSpanningPiecesArrivesWhole)
{
    // 61440 bytes of text, cut after the first 20000 bytes of the frame; the larger part follows
    // 20 ms later, so the client has to keep an unfinished frame meanwhile.
    const std::string big(60 * 1024, 'w');
    const QByteArray body = frame(chatMessage("big", 1, big));
    script.view(now - 10, {segmentEntry(script.segment(
                               "big", FakeHttpResponse::stream().chunk(body.left(20000)).delayMs(20).chunk(body.mid(20000))))});
    start(now - 10);
    ASSERT_TRUE(waitFinished());
    ASSERT_EQ(delegate.liveChats.size(), 1);
    EXPECT_EQ(delegate.liveChats[0].comment.size(), qsizetype(big.size()));
}

// The session may go away while its stream runs: a destroyed delegate is no
// longer called, a destroyed client leaves nothing behind that calls back.
TEST_F(NdgrClientTest, DestroyedDelegateOrClientEndsQuietly)
{
    // The second chat comes 0.1 s after the first, which leaves time to destroy the delegate while
    // the segment is still open.
    const auto slowSegment = [&](const QString &name) {
        return script.segment(name, FakeHttpResponse::stream()
                                        .chunk(frames(std::vector{chatMessage(name.toStdString() + "1", 1, "a")}))
                                        .delay(0.1)
                                        .chunk(frames(std::vector{chatMessage(name.toStdString() + "2", 2, "b")})));
    };
    {
        auto shortLived = std::make_unique<RecordingNdgrDelegate>();
        script.view(now - 10, {segmentEntry(slowSegment("d"))});
        client->setDelegate(shortLived.get());
        client->connect(script.viewUrl(), QDateTime::fromSecsSinceEpoch(now - 10, Qt::UTC), newAttempt(), false);
        ASSERT_TRUE(waitUntil([&] { return shortLived->texts().contains(QStringLiteral("chat 1")); }));
        // Destroyed without a call to the client, which must notice by itself: delegate() turns
        // null and the stream runs on to its normal end.
        shortLived.reset();
        EXPECT_EQ(client->delegate(), nullptr);
        // No delegate is left to record a finish, so the wait asks the client instead; the log
        // still has to show the end notification.
        ASSERT_TRUE(waitUntil([&] { return !client->isStreaming(); }));
        EXPECT_EQ(lineCount(QStringLiteral("NDGR終了通知: 次の取得位置なし")), 1);
    }
    script.view(now - 20, {segmentEntry(script.segment("c", FakeHttpResponse::held()))});
    start(now - 20);
    const auto segment = server.waitForHeldResponder();
    ASSERT_TRUE(segment);
    segment->sendChunk(frames(std::vector{chatMessage("c1", 1, "a")}));
    ASSERT_TRUE(waitUntil([&] { return delegate.texts().contains(QStringLiteral("chat 1")); }));
    // Destroys the client in the middle of the segment. Unlike an ordinary end, this gives the
    // delegate no finish, as the last check shows.
    client.reset();
    // The gone client's HTTP goes with it: its connection closes, and the
    // piece sent meanwhile reaches no one.
    segment->sendChunk(frames(std::vector{chatMessage("c2", 2, "b")}));
    ASSERT_TRUE(waitUntil([&] { return !segment->isConnected(); }));
    ASSERT_TRUE(runPostedEvents());
    EXPECT_FALSE(delegate.texts().contains(QStringLiteral("chat 2")));
    EXPECT_FALSE(delegate.finished());
}

TEST(NdgrClientUrl, AtIsAppendedAfterTheAddressOwnQuery)
{
    // The parameter goes after the existing query and before the fragment. %2B and %20 keep their
    // encoding, and an at that is already there stays, so at=5 is followed by at=123.
    const QList<std::pair<QString, QString>> cases{
        {"https://v.example.test/view", "https://v.example.test/view?at=123"},
        {"https://v.example.test/view?a=1&b=%2B%20", "https://v.example.test/view?a=1&b=%2B%20&at=123"},
        {"https://v.example.test/view?at=5", "https://v.example.test/view?at=5&at=123"},
        {"https://v.example.test/view#frag", "https://v.example.test/view?at=123#frag"},
    };
    for (const auto &[address, expected] : cases)
        EXPECT_EQ(NdgrClient::appending(QUrl(address), QStringLiteral("at"), QStringLiteral("123")).toString(QUrl::FullyEncoded),
                  expected);
}

// The session may start the next attempt from inside the end notification.
TEST_F(NdgrClientTest, ReconnectFromTheEndNotification)
{
    script.view(now - 10, {segmentEntry(script.segment("e1", {chatMessage("1", 1, "a")}))});
    std::shared_ptr<ConnectionDiagnostics> second;
    // Runs inside the finish callback. second is set first, since the new attempt ends with a
    // finish of its own and would otherwise start a third. finishReason is cleared before the
    // connect, or the wait below would take the end of the first attempt for that of the second.
    delegate.onEvent = [&](const RecordingNdgrDelegate::Event &event) {
        if (event.text.startsWith(QLatin1String("finish")) && !second) {
            second = newAttempt();
            delegate.finishReason.reset();
            client->connect(script.viewUrl(), QDateTime::fromSecsSinceEpoch(now - 10, Qt::UTC), second, true);
        }
    };
    const auto first = start(now - 10);
    ASSERT_TRUE(waitUntil([&] { return second && delegate.finished(); }));
    // "first" comes without a "chat 1": the resume reads the same View again and finds its only
    // comment already known.
    EXPECT_EQ(delegate.texts(second.get()),
              (QStringList{"complete", "first", "finish 次の取得位置なし（放送終了は未確認）"}));
    EXPECT_EQ(client->duplicateCount(), 1); // the resumed attempt met "1" again
    EXPECT_FALSE(client->isStreaming());
}
