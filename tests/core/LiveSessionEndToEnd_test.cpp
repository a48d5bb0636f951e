/*
 * Runs one live session against a loopback HTTP server and a loopback watch socket, from the first
 * look-ups to the end of the program. The manager looks up the program, the user and the socket
 * address over HTTP, then opens the socket. The socket names the comment stream only in reply to a
 * post, which makes the order of events certain: the posted text is known before the stream is
 * read. The stream then serves two old comments, a live one, the post itself and the end of the
 * program, and the delegate's records are compared with that.
 */
#include "EventLoopWait.h"
#include "FakeHttpServer.h"
#include "FakeNicoSessionParts.h"
#include "FakeWatchSocketServer.h"
#include "NdgrStreamFixtures.h"

#include "Infrastructures/ServiceHosts.h"
#include "Infrastructures/UserDefaults.h"
#include "Managers/NicoManager/NdgrClient.h"
#include "Managers/NicoManager/NicoManager.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace NdgrFixtures;

namespace {

constexpr qint64 now = 1800000000; // the stream client's wall clock

// Gives the time in UTC, so the result does not depend on the time zone of the machine.
QString iso(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(Qt::ISODate);
}

// The whole road on loopback: REST look-ups, the watch socket, the comment
// stream behind the messageServer's View address, and a post that comes back
// through the stream.
TEST(LiveSessionEndToEndTest, HistoryThenLiveThenThePostedCommentComesBack)
{
    FakeHttpServer service;
    FakeWatchSocketServer watch;
    // Both hosts are redirected before the manager exists, so its look-ups go to the loopback
    // server.
    UserDefaults::standard().setValue(QString::fromLatin1(ServiceHosts::serviceApiKey), service.origin());
    UserDefaults::standard().setValue(QString::fromLatin1(ServiceHosts::serviceOAuthKey), service.origin());

    // The program began 600 seconds before the fixed time and ends 600 seconds after it, so it is
    // on air with history to fetch.
    service.on("GET", "/api/v1/watch/programs")
        .always(FakeHttpResponse::json(200, QStringLiteral(R"({"meta":{"status":200},"data":{
            "program":{"title":"T","description":"d","schedule":{"beginTime":"%1","endTime":"%2","openTime":"%1",
              "scheduledEndTime":"%2","status":"ON_AIR","vposBaseTime":"%1"}},
            "programProvider":{"name":"caster","profileUrl":"https://www.example.jp/user/1","type":"user"}}})")
                                                .arg(iso(now - 600), iso(now + 600))
                                                .toUtf8()));
    // The ID 777 is also the sender of the posted comment in the live segment, which marks that
    // comment as the viewer's own.
    service.on("GET", "/open_id/userinfo")
        .always(FakeHttpResponse::json(200, R"({"sub":"777","nickname":"viewer","profile":"https://p.example/7",
            "picture":"https://p.example/7.jpg","updated_at":1})"));
    service.on("GET", "/api/v1/wsendpoint")
        .always(FakeHttpResponse::json(
            200, QStringLiteral(R"({"meta":{"status":200},"data":{"url":"%1"}})").arg(watch.url().toString()).toUtf8()));

    // Views by position: history ten minutes back, then the live edge.
    QString postedText;
    // The first view, at now - 600, names the history segment and the next position, now - 30. The
    // view there names the live segment. Any other position gets 404, so a client that computes it
    // wrongly gets no comments.
    service.on("GET", "/view").handle([&](const FakeHttpRequest &request) {
        const qint64 at = request.query.queryItemValue(QStringLiteral("at")).toLongLong();
        if (at == now - 600)
            return FakeHttpResponse::stream().chunk(
                frames(std::vector<edge::ChunkedEntry>{segmentEntry(service.url("/segment/history").toString()),
                                                       nextEntry(now - 30)}));
        if (at == now - 30)
            return FakeHttpResponse::stream().chunk(
                frames(std::vector<edge::ChunkedEntry>{segmentEntry(service.url("/segment/live").toString())}));
        return FakeHttpResponse::status(404);
    });
    service.on("GET", "/segment/history")
        .always(FakeHttpResponse::stream().chunk(frames(std::vector<edge::ChunkedMessage>{
            atServerTime(chatMessage("1", 1, "old one"), now - 590), atServerTime(chatMessage("2", 2, "old two"), now - 580)})));
    // Built when requested and not in advance, because the posted text is still empty while the
    // routes are set up. The end state after the last comment lets the session finish by itself.
    service.on("GET", "/segment/live").handle([&](const FakeHttpRequest &) {
        return FakeHttpResponse::stream().chunk(frames(std::vector<edge::ChunkedMessage>{
            chatMessage("3", 3, "live one"), chatMessage("4", 4, postedText.toStdString(), 777), endedState("5")}));
    });

    // The socket names the message server only once the test has posted.
    watch.onText = [&](int client, const QString &text) {
        // The socket answers two frames: a seat for the start of watching, and the address of the
        // message server for a post.
        const QJsonObject frame = QJsonDocument::fromJson(text.toUtf8()).object();
        if (frame["type"].toString() == QLatin1String("startWatching"))
            watch.send(client, QStringLiteral(R"({"type":"seat","data":{"keepIntervalSec":30}})"));
        if (frame["type"].toString() == QLatin1String("postComment")) {
            // The text must be stored before the address is sent, since the client may ask for the
            // stream as soon as it has the address.
            postedText = frame["data"].toObject()["text"].toString();
            watch.send(client, QStringLiteral(R"({"type":"messageServer","data":{"viewUri":"%1","vposBaseTime":"x","hashedUserId":"h"}})")
                                   .arg(service.url("/view").toString()));
        }
    };

    FakeAuthManager auth;
    auth.token = FakeAuthManager::makeToken(QStringLiteral("good"));
    NdgrClient::Settings settings = NdgrClient::Settings::standard();
    settings.endDrainTimeout = 0.2;
    // The clock stands still at the fixed time. The views are matched by exact position, so a
    // running clock would miss them.
    settings.wallClock = [] { return QDateTime::fromSecsSinceEpoch(now, Qt::UTC); };
    NicoManager::Configuration configuration;
    configuration.authManager = &auth;
    NicoManager manager(std::make_unique<NdgrClient>(settings), configuration);
    RecordingNicoDelegate delegate;
    manager.setDelegate(&delegate);

    manager.connect(QStringLiteral("lv123456789"), NicoConnectContext::normal());
    // A first frame from the client proves that the socket is open, so the post below has a
    // connection to go out on.
    ASSERT_TRUE(waitUntil([&] { return !watch.receivedTexts().isEmpty(); }, 5000));
    ASSERT_TRUE(manager.live());
    EXPECT_TRUE(manager.comment(QStringLiteral("こんにちは \"world\""), false));

    ASSERT_TRUE(waitUntil([&] { return delegate.events.contains(QStringLiteral("disconnect(normal)")); }, 10000));
    // The list is compared whole, so an additional reconnect or a second history would fail here.
    // The two live comments are recorded separately in the delegate's chats.
    EXPECT_EQ(delegate.events, (QStringList{"willPrepare", "prepared(viewer,lv123456789,onair,normal)",
                                            "connected(normal)", "history(2,first)", "disconnect(normal)"}));
    ASSERT_EQ(delegate.histories.size(), 1);
    EXPECT_EQ(delegate.histories[0][0].comment, QStringLiteral("old one"));
    // The date is the server time sent with the comment, ten seconds after the program began, and
    // not the time of arrival.
    EXPECT_EQ(delegate.histories[0][0].date, QDateTime::fromSecsSinceEpoch(now - 590, Qt::UTC));
    ASSERT_EQ(delegate.chats.size(), 2);
    EXPECT_EQ(delegate.chats[0].comment, QStringLiteral("live one"));
    EXPECT_EQ(delegate.chats[1].comment, QStringLiteral("こんにちは \"world\""));
    EXPECT_EQ(delegate.chats[1].userId, QStringLiteral("777"));
    EXPECT_TRUE(delegate.debugRowsContain(QStringLiteral("放送終了確認 → 復旧せず終了")));
}

} // namespace
