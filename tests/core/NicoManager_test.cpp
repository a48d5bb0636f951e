/*
 * Drives one NicoManager at a time through connecting, recovery, watch socket traffic and nickname
 * look-ups, against fake servers on loopback. The fixture scripts the answers. A connect runs from
 * the REST look-ups to the watch socket, whose messageServer frame starts the fake stream client.
 * Tests then play that client by calling the manager's stream callbacks directly with the current
 * diagnostics. Results are read from the delegate's recorded events and debug rows, and from the
 * requests the servers received. Network traffic needs the real event loop, so those checks wait,
 * while events raised inside a call are checked at once.
 */
#include "EventLoopWait.h"
#include "FakeHttpServer.h"
#include "FakeNicoSessionParts.h"
#include "FakeWatchSocketServer.h"
#include "LogCapture.h"
#include "ManualScheduler.h"

#include "Infrastructures/Http/HttpError.h"
#include "Infrastructures/Http/HttpSession.h"
#include "Infrastructures/ServiceHosts.h"
#include "Infrastructures/UserDefaults.h"
#include "Managers/NicoManager/ConnectionDiagnostics.h"
#include "Managers/NicoManager/NicoError.h"
#include "Managers/NicoManager/NicoManager.h"
#include "Managers/NicoManager/WatchSocketFrames.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The programme id used for connects unless a test names another. It comes back in the request
// queries and in the "prepared(...)" events.
constexpr char liveId[] = "lv123456789";

// The schedule is fixed and only the status varies. The begin time 20:00+09:00 is 11:00 UTC, the
// value the first test expects to reach the stream client.
QByteArray programAnswer(const char *status)
{
    return QStringLiteral(R"({"meta":{"status":200},"data":{
        "program":{"title":"T","description":"d","schedule":{
          "beginTime":"2024-05-01T20:00:00+09:00","endTime":"2024-05-01T21:00:00+09:00",
          "openTime":"2024-05-01T19:55:00+09:00","scheduledEndTime":"2024-05-01T21:00:00+09:00",
          "status":"%1","vposBaseTime":"2024-05-01T19:55:00+09:00"}},
        "programProvider":{"name":"caster","profileUrl":"https://www.example.jp/user/12345","type":"user"}}})")
        .arg(QString::fromLatin1(status))
        .toUtf8();
}

// The "sub" value 777 must turn up as userId in the endpoint request, and the nickname "viewer" in
// the "prepared(...)" events, so changing either means changing those expectations.
const QByteArray userAnswer =
    R"({"sub":"777","nickname":"viewer","profile":"https://p.example/777","picture":"https://p.example/777.jpg","updated_at":1})";

// The frame that makes the manager start the stream client at `viewUri`. Tests also send it a
// second time to show that a later one is only noted.
QString messageServerFrame(const QString &viewUri)
{
    return QStringLiteral(R"({"type":"messageServer","data":{"viewUri":"%1","vposBaseTime":"2024-05-01T10:55:00Z","hashedUserId":"h"}})")
        .arg(viewUri);
}

// A scripted service on loopback: REST host and watch socket.
class NicoManagerTest : public ::testing::Test
{
protected:
    // The hosts are written to the defaults and the routes are in place before the manager is
    // made, so even its first request lands on the fakes. Tests that need other settings call
    // makeManager again and replace the one built here.
    void SetUp() override
    {
        // The API host and the OAuth host are the same fake server, so `api.requests()` shows
        // look-ups for both in one sequence.
        UserDefaults::standard().setValue(QString::fromLatin1(ServiceHosts::serviceApiKey), api.origin());
        UserDefaults::standard().setValue(QString::fromLatin1(ServiceHosts::serviceOAuthKey), api.origin());
        // No test loads anything from this host; it only has to appear as the start of the URLs
        // that userIconUrl builds.
        UserDefaults::standard().setValue(QString::fromLatin1(ServiceHosts::serviceImageKey),
                                          QStringLiteral("https://img.example.jp"));
        // The handler reads `programStatus` when a request arrives, so a test can change the
        // programme's state between the first connect and a reconnect.
        api.on("GET", "/api/v1/watch/programs").handle([this](const FakeHttpRequest &) {
            return FakeHttpResponse::json(200, programAnswer(programStatus));
        });
        api.on("GET", "/open_id/userinfo").always(FakeHttpResponse::json(200, userAnswer));
        api.on("GET", "/api/v1/wsendpoint").handle([this](const FakeHttpRequest &) {
            const QString url = ws.url().toString();
            return FakeHttpResponse::json(
                200, QStringLiteral(R"({"meta":{"status":200},"data":{"url":"%1"}})").arg(url).toUtf8());
        });
        // The seat frame sets a 30 second keep-seat interval and the messageServer frame then
        // starts the stream. With `answerStartWatching` off the socket stays open but silent,
        // which leaves the manager waiting until its set-up limit.
        ws.onText = [this](int client, const QString &text) {
            if (text == WatchSocketFrames::startWatching() && answerStartWatching) {
                ws.send(client, QStringLiteral(R"({"type":"seat","data":{"keepIntervalSec":30}})"));
                ws.send(client, messageServerFrame(QStringLiteral("http://127.0.0.1:9/view?x=1")));
            }
        };
        auth.token = FakeAuthManager::makeToken(QStringLiteral("good"));
        // Ten growing delays, short enough to run in real time. The recovery budget test relies on
        // both their number and their values: attempt 3 waits 0.03 seconds and attempt 10 waits
        // 0.1.
        makeManager({0.01, 0.02, 0.03, 0.04, 0.05, 0.06, 0.07, 0.08, 0.09, 0.10});
    }

    // Replaces the current manager and its stream client. `ndgr->connects` starts empty again, so
    // expected stream starts count from zero after each call, while the servers, the delegate and
    // the auth object keep what they have recorded.
    void makeManager(QList<double> delays, const std::function<void(NicoManager::Configuration &)> &adjust = {})
    {
        auto client = std::make_unique<FakeNdgrClient>();
        // The pointer is taken before ownership moves to the manager. It is good only as long as
        // that manager lives, so nothing may use `ndgr` between `manager.reset()` and the next
        // makeManager.
        ndgr = client.get();
        NicoManager::Configuration configuration;
        configuration.authManager = &auth;
        configuration.recoveryDelays = std::move(delays);
        configuration.watchSetupTimeout = 5.0;
        // Runs after the defaults are filled in, so a test can override any of them, including the
        // set-up limit just assigned.
        if (adjust)
            adjust(configuration);
        manager = std::make_unique<NicoManager>(std::move(client), configuration);
        manager->setDelegate(&delegate);
    }

    // An endpoint answer naming `url` as the watch socket, for the next endpoint request only.
    void nextWatchSocketAt(const QUrl &url)
    {
        api.on("GET", "/api/v1/wsendpoint")
            .respond(FakeHttpResponse::json(
                200, QStringLiteral(R"({"meta":{"status":200},"data":{"url":"%1"}})").arg(url.toString()).toUtf8()));
    }

    // Connects and waits until the stream client has been started.
    void connectUntilStreamStarts(int expectedConnects = 1)
    {
        // `expectedConnects` is the total for this manager, not the number added by this call. A
        // second connect on the same manager has to pass 2.
        manager->connect(QString::fromLatin1(liveId), NicoConnectContext::normal());
        waitForStreamStarts(expectedConnects);
    }

    // The manager's REST session made here and handed in, so a test can see
    // whether it carries requests.
    void useOwnRestSession(NicoManager::Configuration &configuration)
    {
        // The fixture keeps its own share of the session, so the request count can still be read
        // after the manager has been destroyed.
        restSession = HttpSession::create();
        configuration.session = restSession;
    }

    // Sends one held answer of the fake service: a JSON body.
    static void answer(const std::shared_ptr<FakeHttpResponder> &responder, const QByteArray &json)
    {
        responder->sendHeaders(200, HttpHeaders{{"Content-Type", "application/json"}});
        responder->sendChunk(json);
        responder->endBody();
    }

    // The REST session has finished every request, and what their completions
    // posted has run.
    bool restRequestsSettled()
    {
        // The count is checked again after the posted events because a completion may itself start
        // a follow-up request. Without the second check, a test that expects no further request
        // could pass just before one went out.
        return waitUntil([&] { return restSession->activeRequestCount() == 0; }, 5000) && runPostedEvents()
               && restSession->activeRequestCount() == 0;
    }

    bool lastEventIs(const QString &event) const { return !delegate.events.isEmpty() && delegate.events.last() == event; }

    void waitForStreamStarts(int count)
    {
        // The comparison is exact, so one start too many also runs into the time-out. A failed
        // ASSERT returns from this helper only; the calling test goes on with its next statement.
        ASSERT_TRUE(waitUntil([&] { return ndgr->connects.size() == count; }, 5000));
    }

    // The order of these members matters: they are destroyed in reverse, so the manager goes
    // before the delegate and the auth object whose addresses it was given, and before both
    // servers.
    FakeHttpServer api;
    FakeWatchSocketServer ws;
    FakeAuthManager auth;
    RecordingNicoDelegate delegate;
    FakeNdgrClient *ndgr = nullptr;
    std::unique_ptr<NicoManager> manager;
    std::shared_ptr<HttpSession> restSession;
    // Takes effect only in tests that put it in the configuration. There the manager's timers move
    // by advance() alone, while sockets and HTTP still run in real time.
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    const char *programStatus = "ON_AIR";
    bool answerStartWatching = true;
};

// Follows one session from the look-ups through history and live comments to posting and
// disconnecting. The parts build on each other, since `delegate.events` is never cleared on the
// way.
TEST_F(NicoManagerTest, ConnectLooksUpOpensTheSocketAndHandsHistoryOverInOneBatch)
{
    connectUntilStreamStarts();

    const QList<FakeHttpRequest> requests = api.requests();
    // An ASSERT, because the lines below index the list. The order is part of the check: the user
    // look-up must come before the endpoint request, which carries its id 777.
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0].target, QByteArray("/api/v1/watch/programs?fields=program%2CprogramProvider&nicoliveProgramId=lv123456789"));
    EXPECT_EQ(requests[1].target, QByteArray("/open_id/userinfo"));
    EXPECT_EQ(requests[2].target, QByteArray("/api/v1/wsendpoint?nicoliveProgramId=lv123456789&userId=777"));
    for (const FakeHttpRequest &request : requests) {
        EXPECT_EQ(request.header("Authorization"), QByteArray("Bearer good"));
        EXPECT_TRUE(request.header("User-Agent").startsWith("Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)"));
    }
    EXPECT_EQ(ws.receivedTexts(0).value(0), WatchSocketFrames::startWatching());
    EXPECT_TRUE(ws.handshakeHeader(0, "User-Agent").startsWith(QStringLiteral("Mozilla/5.0")));
    EXPECT_EQ(delegate.events, (QStringList{"willPrepare", "prepared(viewer,lv123456789,onair,normal)"}));

    const FakeNdgrClient::ConnectCall &call = ndgr->connects.last();
    EXPECT_EQ(call.viewUri, QUrl(QStringLiteral("http://127.0.0.1:9/view?x=1")));
    // 20:00+09:00 from the programme answer and 11:00Z are the same instant, and QDateTime
    // compares instants, not their spelling.
    EXPECT_EQ(call.beginTime, QDateTime::fromString("2024-05-01T11:00:00Z", Qt::ISODate));
    EXPECT_FALSE(call.resume);
    // Stream callbacks carry these diagnostics back, and they are how the manager tells the
    // current attempt from an older one.
    EXPECT_EQ(call.diagnostics, manager->connectionDiagnostics());
    EXPECT_EQ(ndgr->delegate(), manager.get());

    Chat first;
    first.comment = QStringLiteral("old 1");
    Chat second;
    second.comment = QStringLiteral("old 2");
    // Two history batches with progress reports between them. Nothing may reach the delegate's
    // histories until completion is reported, and then both comments arrive together, in the order
    // received.
    ndgr->delegate()->ndgrClientDidReceiveHistory({first}, call.diagnostics);
    ndgr->delegate()->ndgrClientDidUpdateHistoryProgress(call.diagnostics, 1, 20);
    ndgr->delegate()->ndgrClientDidUpdateHistoryProgress(call.diagnostics, 1, 21);
    ndgr->delegate()->ndgrClientDidReceiveHistory({second}, call.diagnostics);
    EXPECT_TRUE(delegate.histories.isEmpty());
    ndgr->delegate()->ndgrClientDidCompleteHistory(call.diagnostics);
    ndgr->delegate()->ndgrClientDidReceiveFirstData(call.diagnostics);
    Chat live;
    live.comment = QStringLiteral("now");
    ndgr->delegate()->ndgrClientDidReceiveChat(live, call.diagnostics);

    // `mid(2)` skips "willPrepare" and "prepared". Of the two progress reports made back to back
    // only (1,20) becomes an event, and "connected" comes with the first data, not with the end of
    // the history.
    EXPECT_EQ(delegate.events.mid(2), (QStringList{"progress(1,20)", "history(2,first)", "connected(normal)"}));
    ASSERT_EQ(delegate.histories.size(), 1);
    EXPECT_EQ(delegate.histories[0][1].comment, QStringLiteral("old 2"));
    ASSERT_EQ(delegate.chats.size(), 1);
    EXPECT_TRUE(manager->isConnected());
    EXPECT_TRUE(manager->isKeepSeatTimerRunning());

    // The quote inside the text checks the escaping: the frame is parsed as JSON below and must
    // give back exactly ab"c.
    EXPECT_TRUE(manager->comment(QStringLiteral("ab\"c"), true));
    // Text 0 is the startWatching frame, so the posted comment is text 1. The 30 second seat
    // interval keeps keep-seat frames out of this count.
    ASSERT_TRUE(waitUntil([&] { return ws.receivedTexts(0).size() == 2; }, 5000));
    const QJsonObject posted = QJsonDocument::fromJson(ws.receivedTexts(0)[1].toUtf8()).object();
    EXPECT_EQ(posted["type"].toString(), QStringLiteral("postComment"));
    EXPECT_EQ(posted["data"].toObject()["text"].toString(), QStringLiteral("ab\"c"));
    // Only the step of 100 is checked, not the value itself.
    EXPECT_EQ(posted["data"].toObject()["vpos"].toInteger() % 100, 0);
    EXPECT_TRUE(posted["data"].toObject()["isAnonymous"].toBool());

    manager->disconnect(NicoDisconnectContext::normal());
    // Read without waiting: disconnect() reports to the delegate before it returns. From then on
    // comment() refuses and returns false.
    EXPECT_EQ(delegate.events.last(), QStringLiteral("disconnect(normal)"));
    EXPECT_FALSE(manager->comment(QStringLiteral("late"), false));
}

// One 401 is queued in front of the standing answer. The first request gets it, the token is
// refreshed, and the repeated request must carry "fresh" and succeed.
TEST_F(NicoManagerTest, ExpiredTokenIsRefreshedOnceAndTheRequestRepeated)
{
    api.on("GET", "/api/v1/watch/programs").respond(FakeHttpResponse::status(401));
    auth.refreshAnswer = [] { return AuthManagerResult(FakeAuthManager::makeToken(QStringLiteral("fresh"))); };
    connectUntilStreamStarts();
    EXPECT_EQ(auth.refreshCount, 1);
    const QList<FakeHttpRequest> programs = api.requests(QStringLiteral("/api/v1/watch/programs"));
    ASSERT_EQ(programs.size(), 2);
    EXPECT_EQ(programs[0].header("Authorization"), QByteArray("Bearer good"));
    EXPECT_EQ(programs[1].header("Authorization"), QByteArray("Bearer fresh"));
    EXPECT_TRUE(delegate.debugRowsContain(QStringLiteral("API取得失敗: HTTP=401")));
    EXPECT_TRUE(delegate.debugRowsContain(QStringLiteral("Completed to refresh token.")));
}

// Covers the two ways a 401 ends a connect. After a successful refresh the request is repeated
// once and a second 401 is final, which makes two requests; after a refused refresh there is
// nothing to repeat with, which makes one. The reported error differs as well: transport against
// internal.
TEST_F(NicoManagerTest, SecondUnauthorizedAnswerOrFailedRefreshStopsThePreparation)
{
    struct Case {
        const char *name;
        bool refreshSucceeds;
        int expectedProgramRequests;
        NicoError::Case expectedError;
    } cases[] = {
        {"401 again after refresh", true, 2, NicoError::Case::transport},
        {"refresh refused", false, 1, NicoError::Case::internal},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        api.clearRequests();
        delegate.events.clear();
        api.on("GET", "/api/v1/watch/programs").respond(FakeHttpResponse::status(401)).respond(FakeHttpResponse::status(401));
        auth.token = FakeAuthManager::makeToken(QStringLiteral("good"));
        auth.refreshAnswer = [&c] {
            return c.refreshSucceeds ? AuthManagerResult(FakeAuthManager::makeToken(QStringLiteral("fresh")))
                                     : AuthManagerResult(AuthManagerError::refreshTokenFailed);
        };
        manager->connect(QString::fromLatin1(liveId), NicoConnectContext::normal());
        // Three events are the least a failed connect gives: "willPrepare", then the disconnect
        // and the failure checked below.
        ASSERT_TRUE(waitUntil([&] { return delegate.events.size() >= 3; }, 5000));
        EXPECT_EQ(delegate.events.mid(delegate.events.size() - 2),
                  (QStringList{"disconnect(preparationFailure)", QStringLiteral("failToPrepare(%1)").arg(int(c.expectedError))}));
        EXPECT_EQ(api.requests(QStringLiteral("/api/v1/watch/programs")).size(), c.expectedProgramRequests);
        // Drain the second queued 401 when it was not used.
        api.on("GET", "/api/v1/watch/programs");
    }
}

TEST_F(NicoManagerTest, ConnectWithoutATokenAsksForSignInAndSendsNothing)
{
    makeManager({0.01}, [this](NicoManager::Configuration &c) { useOwnRestSession(c); });
    auth.token.reset();
    manager->connect(QString::fromLatin1(liveId), NicoConnectContext::normal());
    // Both events are there as soon as connect() returns, and "willPrepare" is missing because
    // preparation never began.
    EXPECT_EQ(delegate.events, (QStringList{"disconnect(failure)", "needsToken"}));
    // A request would be the session's from the moment it is made.
    ASSERT_TRUE(runPostedEvents());
    // The two counts complement each other: the session's shows a request that is under way, the
    // server's one that has already arrived.
    EXPECT_EQ(restSession->activeRequestCount(), 0);
    EXPECT_EQ(api.requestCount(), 0);
}

// While the stored token is still loading, a connect is put off rather than refused. What happens
// then depends on the token that comes and on what was asked for in the meantime.
TEST_F(NicoManagerTest, ConnectAskedForBeforeTheStoredTokenHasComeWaitsForIt)
{
    const QString otherLive = QStringLiteral("lv200000002");
    const struct {
        const char *name;
        // Runs between the connect and the arrival of the token. An empty function means that
        // nothing happens in between.
        std::function<void(NicoManager &)> meanwhile;
        // Handed to finishLoadingStoredToken; nullopt says that loading ended without a token,
        // which must lead to the sign-in request.
        std::optional<AuthManagerToken> stored;
        // A waiting connect that is disconnected leaves no events at all, since nothing had been
        // announced yet. When a second connect follows, only the later programme is prepared, with
        // a single programme request.
        QStringList events;
        int programRequests;
    } cases[] = {
        {"a token is stored", {}, FakeAuthManager::makeToken(QStringLiteral("good")),
         {"willPrepare", "prepared(viewer,lv123456789,onair,normal)"}, 1},
        {"none is stored", {}, std::nullopt, {"disconnect(failure)", "needsToken"}, 0},
        {"disconnected meanwhile", [](NicoManager &m) { m.disconnect(NicoDisconnectContext::normal()); },
         FakeAuthManager::makeToken(QStringLiteral("good")), {}, 0},
        {"asked again for another program", [&](NicoManager &m) { m.connect(otherLive, NicoConnectContext::normal()); },
         FakeAuthManager::makeToken(QStringLiteral("good")), {"willPrepare", "prepared(viewer,lv200000002,onair,normal)"}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auth.token.reset();
        // Set before the connect, so the missing token reads as "not known yet" and not as "none
        // stored", the case of the test above.
        auth.loadingStoredToken = true;
        makeManager({0.01});
        delegate.events.clear();
        api.clearRequests();

        manager->connect(QString::fromLatin1(liveId), NicoConnectContext::normal());
        if (c.meanwhile)
            c.meanwhile(*manager);
        // Gives a request that was made too early the chance to show itself before the check that
        // there is none.
        ASSERT_TRUE(runPostedEvents());
        EXPECT_EQ(api.requestCount(), 0) << "requested before the token was known";
        EXPECT_FALSE(delegate.events.contains(QStringLiteral("needsToken"))) << "asked to sign in before the token was known";

        auth.finishLoadingStoredToken(c.stored);
        // Only cases that lead to a connection have a stream start to wait for; for the others,
        // running the posted events is enough.
        if (c.programRequests > 0)
            waitForStreamStarts(1);
        ASSERT_TRUE(runPostedEvents());
        EXPECT_EQ(delegate.events, c.events);
        EXPECT_EQ(api.requests(QStringLiteral("/api/v1/watch/programs")).size(), c.programRequests);
        // The manager goes before the next case alters the shared auth object. `ndgr` must not be
        // touched until makeManager sets it again.
        manager.reset();
    }
}

// First data arrives after each reconnect, yet the attempt number goes on climbing from 1 to 10.
// Success ends a series of reconnects but does not give back any of the session's budget.
TEST_F(NicoManagerTest, RecoveryBudgetSpansSuccessfulReconnectsAndTheEleventhEndsTheSession)
{
    connectUntilStreamStarts();
    int expectedConnects = 1;
    const ErrorPtr lost = HttpError::sessionTaskFailed(UrlError::make(UrlError::networkConnectionLost));
    for (int round = 1; round <= 10; ++round) {
        // Fetched anew in each round, because a finish reported with an older attempt's
        // diagnostics is ignored.
        const auto diagnostics = ndgr->current();
        ndgr->delegate()->ndgrClientDidReceiveFirstData(diagnostics);
        ndgr->delegate()->ndgrClientDidFinish(diagnostics, NdgrFinishReason::failure(lost));
        EXPECT_EQ(manager->recoveryAttempt(), round);
        // Round 1 waits for two starts in total and round 10 for eleven, the first being the
        // original connect.
        waitForStreamStarts(++expectedConnects);
        // After the first, every start of the stream resumes where it stopped.
        EXPECT_TRUE(ndgr->connects.last().resume);
    }
    // Each round had first data, so each loss begins a new series and is announced again. Without
    // that data the announcements would stay at one, as the next test shows.
    EXPECT_EQ(delegate.events.count(QStringLiteral("willReconnect(ndgr)")), 10);
    // Each reconnect of the manual connection waits one step longer.
    const QStringList starts = delegate.debugRows.filter(QStringLiteral("復旧開始: "));
    ASSERT_EQ(starts.size(), 10);
    // The delay is printed without trailing zeros: round 3 reads 0.03, while round 10 reads 0.1
    // and so needs its own text.
    for (int round = 1; round <= 10; ++round)
        EXPECT_TRUE(starts[round - 1].contains(QStringLiteral("試行(セッション累計)=%1/10, 待機=%2秒")
                                                  .arg(round)
                                                  .arg(round == 10 ? QStringLiteral("0.1") : QStringLiteral("0.0%1").arg(round))))
            << starts[round - 1].toStdString();
    // The eleventh loss finds the budget used up. The session ends at once with a failure, and the
    // manager no longer names an active programme.
    ndgr->delegate()->ndgrClientDidFinish(ndgr->current(), NdgrFinishReason::failure(lost));
    EXPECT_EQ(delegate.events.last(), QStringLiteral("disconnect(failure)"));
    EXPECT_TRUE(delegate.debugRowsContain(QStringLiteral("復旧断念: セッション累計の再接続上限10回")));
    EXPECT_FALSE(manager->activeProgramId());
}

// Three delays of 0.2 seconds cover the three reconnects below. With the manual scheduler the test
// can stop just short of a delay and then step over it.
TEST_F(NicoManagerTest, OneWillReconnectPerSeriesAndSecondTriggersDuringTheWaitAreIgnored)
{
    makeManager({0.2, 0.2, 0.2}, [this](NicoManager::Configuration &c) {
        c.scheduler = scheduler;
        useOwnRestSession(c);
    });
    connectUntilStreamStarts();
    // Kept from before the reconnect on purpose, to play late reports of the attempt that
    // reconnect() closes.
    const auto diagnostics = ndgr->current();
    manager->reconnect(NicoReconnectReason::normal);
    // The second call falls into the wait of the first. It must neither use up an attempt nor add
    // an event.
    manager->reconnect(NicoReconnectReason::normal);
    EXPECT_EQ(manager->recoveryAttempt(), 1);
    EXPECT_EQ(delegate.events.mid(2), (QStringList{"disconnect(reconnect(normal))", "willReconnect(normal)"}));
    // Reports of the closed attempt reach nobody.
    ndgr->delegate()->ndgrClientDidReceiveChat(Chat{}, diagnostics);
    ndgr->delegate()->ndgrClientDidFinish(diagnostics, NdgrFinishReason::programEnded());
    EXPECT_TRUE(delegate.chats.isEmpty());
    EXPECT_TRUE(delegate.debugRowsContain(QStringLiteral("NDGR終了通知を無視: 古い接続")));

    scheduler->advance(0.19);
    // The one "willPrepare" belongs to the original connect. At 0.19 of 0.2 seconds the reconnect
    // must not have begun; the next step of 0.01 completes the delay.
    EXPECT_EQ(delegate.events.count(QStringLiteral("willPrepare")), 1) << "reconnected before its delay";
    scheduler->advance(0.01);
    waitForStreamStarts(2);
    // Without first data in between, the next interruption is the same series.
    manager->reconnect(NicoReconnectReason::normal);
    scheduler->advance(0.2);
    waitForStreamStarts(3);
    // Two interruptions but one announcement, as no first data came between them. After first data
    // the next reconnect() raises the count to 2.
    EXPECT_EQ(delegate.events.count(QStringLiteral("willReconnect(normal)")), 1);
    ndgr->delegate()->ndgrClientDidReceiveFirstData(ndgr->current());
    EXPECT_EQ(delegate.events.last(), QStringLiteral("connected(reconnect(normal))"));
    EXPECT_TRUE(delegate.debugRowsContain(QStringLiteral("復旧成功: NDGRデータ受信再開")));
    manager->reconnect(NicoReconnectReason::normal);
    EXPECT_EQ(delegate.events.count(QStringLiteral("willReconnect(normal)")), 2);

    // A user's disconnect during the wait cancels the pending reconnect: long
    // past its delay, it has asked the service for nothing.
    manager->disconnect(NicoDisconnectContext::normal());
    // Taken after the disconnect, so any increase must come from the cancelled reconnect.
    const int requestsBefore = api.requestCount();
    scheduler->advance(10);
    ASSERT_TRUE(restRequestsSettled());
    EXPECT_EQ(api.requestCount(), requestsBefore);
    EXPECT_EQ(ndgr->connects.size(), 3);
    EXPECT_EQ(delegate.events.last(), QStringLiteral("disconnect(normal)"));
}

// The same finish reason can have two results: having no next position means a reconnect while on
// air, but the normal end in a time-shift. A 404 is not worth retrying, so it ends the session as
// a failure without a reconnect.
TEST_F(NicoManagerTest, StreamEndsAreRoutedByReasonAndProgramKind)
{
    const ErrorPtr notFound = HttpError::unacceptableStatusCode(404);
    struct Case {
        const char *name;
        const char *status;
        NdgrFinishReason reason;
        QString expected;
    } cases[] = {
        {"program ended", "ON_AIR", NdgrFinishReason::programEnded(), QStringLiteral("disconnect(normal)")},
        {"no next position on air", "ON_AIR", NdgrFinishReason::noNextPosition(), QStringLiteral("willReconnect(ndgr)")},
        {"no next position in a time-shift", "ENDED", NdgrFinishReason::noNextPosition(), QStringLiteral("disconnect(normal)")},
        {"failure not retryable", "ON_AIR", NdgrFinishReason::failure(notFound), QStringLiteral("disconnect(failure)")},
    };
    int connects = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        programStatus = c.status;
        // One manager serves all cases, so the expected total grows by one with each.
        connectUntilStreamStarts(++connects);
        ndgr->delegate()->ndgrClientDidFinish(ndgr->current(), c.reason);
        EXPECT_EQ(delegate.events.last(), c.expected);
        // In the case that schedules a reconnect this cancels it, so no extra stream start upsets
        // the count of the next case.
        manager->disconnect(NicoDisconnectContext::normal());
        delegate.events.clear();
    }
}

TEST_F(NicoManagerTest, ServerErrorDuringPreparationRecoversOnlyInAReconnect)
{
    // A manual connect stops at once.
    api.on("GET", "/open_id/userinfo").respond(FakeHttpResponse::status(503));
    manager->connect(QString::fromLatin1(liveId), NicoConnectContext::normal());
    ASSERT_TRUE(waitUntil([&] { return !delegate.events.isEmpty() && delegate.events.last().startsWith("failToPrepare"); }, 5000));
    EXPECT_EQ(delegate.events.mid(delegate.events.size() - 2),
              (QStringList{"disconnect(preparationFailure)", QStringLiteral("failToPrepare(%1)").arg(int(NicoError::Case::transport))}));

    // During a reconnect the same answer schedules the next reconnect.
    delegate.events.clear();
    // Still the first start for this manager: the failed connect above stopped at the user look-up
    // and never reached the stream.
    connectUntilStreamStarts();
    // Only one 503 is queued. The first reconnect meets it and schedules a second, which gets the
    // normal answer and starts the stream.
    api.on("GET", "/open_id/userinfo").respond(FakeHttpResponse::status(503));
    manager->reconnect(NicoReconnectReason::normal);
    ASSERT_TRUE(waitUntil([&] { return manager->recoveryAttempt() == 2; }, 5000));
    EXPECT_TRUE(delegate.debugRowsContain(QStringLiteral("理由=接続準備中の通信失敗")));
    waitForStreamStarts(2);
    EXPECT_FALSE(delegate.events.join(',').contains(QStringLiteral("failToPrepare")));
}

// The manager still takes the programme for on air, so having no next position starts a recovery.
// The new programme look-up then finds it ended, and the session closes as a normal end instead of
// a preparation failure.
TEST_F(NicoManagerTest, RecoveryStopsQuietlyWhenTheProgramEndedMeanwhile)
{
    connectUntilStreamStarts();
    ndgr->delegate()->ndgrClientDidReceiveFirstData(ndgr->current());
    programStatus = "ENDED";
    ndgr->delegate()->ndgrClientDidFinish(ndgr->current(), NdgrFinishReason::noNextPosition());
    ASSERT_TRUE(waitUntil([&] { return lastEventIs(QStringLiteral("disconnect(normal)")); }, 5000));
    EXPECT_TRUE(delegate.debugRowsContain(QStringLiteral("復旧中止: 番組情報で放送終了を確認")));
    EXPECT_FALSE(delegate.events.join(',').contains(QStringLiteral("failToPrepare")));
}

TEST_F(NicoManagerTest, AnswerOfADisconnectedAttemptReachesNobody)
{
    makeManager({0.01}, [this](NicoManager::Configuration &c) { useOwnRestSession(c); });
    api.on("GET", "/api/v1/watch/programs").respond(FakeHttpResponse::held());
    manager->connect(QString::fromLatin1(liveId), NicoConnectContext::normal());
    // Makes sure that the request has reached the server before the disconnect; otherwise there
    // would be no late answer to test.
    const auto program = api.waitForHeldResponder();
    ASSERT_TRUE(program);
    manager->disconnect(NicoDisconnectContext::normal());
    const QStringList before = delegate.events;
    answer(program, programAnswer("ON_AIR"));
    ASSERT_TRUE(restRequestsSettled());
    EXPECT_EQ(delegate.events, before);
    // Had the late answer been used, the user look-up would have followed as a second request.
    EXPECT_EQ(api.requestCount(), 1);
}

TEST_F(NicoManagerTest, WatchSocketOrdersAndPings)
{
    makeManager({0.01}, [this](NicoManager::Configuration &c) { c.scheduler = scheduler; });
    connectUntilStreamStarts();
    ndgr->delegate()->ndgrClientDidReceiveFirstData(ndgr->current());
    const QStringList eventsBefore = delegate.events;
    // Four ways to be unusable: not JSON, a field of the wrong type, a missing field, and an array
    // instead of an object.
    for (const char *junk : {"garbage", R"({"type":"schedule","data":{"begin":1}})", R"({"type":"seat","data":{}})", "[]"})
        ws.send(0, QString::fromLatin1(junk));
    // Acts as a marker. Frames on one socket arrive in order, so once the pong is back the junk
    // before it has been handled and the checks below need no further wait.
    ws.send(0, QStringLiteral(R"({"type":"ping"})"));
    ASSERT_TRUE(waitUntil([&] { return ws.receivedTexts(0).contains(WatchSocketFrames::pong()); }, 5000));
    EXPECT_EQ(delegate.events, eventsBefore) << "frames that do not decode change nothing";
    EXPECT_FALSE(delegate.debugRowsContain(QStringLiteral("schedule")));
    // Still the value from the set-up's seat frame; the seat frame without an interval did not
    // change it.
    EXPECT_EQ(manager->watchSocketKeepSeatInterval(), 30);

    ws.send(0, QStringLiteral(R"({"type":"statistics","data":{"viewers":5,"comments":2}})"));
    ws.send(0, QStringLiteral(R"({"type":"seat","data":{"keepIntervalSec":0}})"));
    ws.send(0, messageServerFrame(QStringLiteral("http://127.0.0.1:9/other")));
    // The frame leaves out two of the four figures, and the event shows them as dashes instead of
    // zeros.
    ASSERT_TRUE(waitUntil([&] { return delegate.events.contains(QStringLiteral("statistics(5,2,-,-)")); }, 5000));
    ASSERT_TRUE(waitUntil([&] { return manager->watchSocketKeepSeatInterval() == 1; }, 5000));
    // Number 2, because the set-up already sent the first messageServer frame.
    ASSERT_TRUE(waitUntil([&] { return delegate.debugRowsContain(QStringLiteral("messageServer通知 #2")); }, 5000));
    EXPECT_EQ(ndgr->connects.size(), 1); // a later notice does not restart the stream
    // The zero interval was clamped: keep-seat frames come once a second, not in a loop.
    EXPECT_EQ(ws.receivedTexts(0).count(WatchSocketFrames::keepSeat()), 0);
    // Each pass moves the clock by exactly one interval and waits for that frame to arrive before
    // the next step, so the count shows one frame per second.
    for (int second = 1; second <= 3; ++second) {
        scheduler->advance(1.0);
        ASSERT_TRUE(waitUntil([&] { return ws.receivedTexts(0).count(WatchSocketFrames::keepSeat()) == second; }, 5000));
    }
    EXPECT_TRUE(manager->isKeepSeatTimerRunning());
    ws.send(0, QStringLiteral(R"({"type":"seat","data":{"keepIntervalSec":86400000}})"));
    // The upper end of the clamp: a huge interval is cut to 3600 seconds, just as 0 was raised to
    // 1.
    ASSERT_TRUE(waitUntil([&] { return manager->watchSocketKeepSeatInterval() == 3600; }, 5000));

    // A reason the manager does not know still ends the session normally, but its text stays out
    // of the debug row, which says only that it was unknown.
    ws.send(0, QStringLiteral(R"({"type":"disconnect","data":{"reason":"<i>evil</i>"}})"));
    ASSERT_TRUE(waitUntil([&] { return lastEventIs(QStringLiteral("disconnect(normal)")); }, 5000));
    EXPECT_TRUE(delegate.debugRowsContain(QStringLiteral("disconnect指示 reason=未知の理由（本文省略） → 通常切断")));
}

// Every event of the current socket leaves a debug record of its own; a text
// frame's record is followed by the text.
TEST_F(NicoManagerTest, EveryWatchSocketEventIsRecordedAtDebugLevel)
{
    // A QPointer turns null when the socket is deleted, so the ASSERT below shows both that the
    // factory was used and that the socket is still alive.
    QPointer<QWebSocket> socket;
    makeManager({0.01}, [&socket](NicoManager::Configuration &c) {
        c.socketFactory = [&socket](const QNetworkRequest &) { return socket = new QWebSocket(); };
    });
    connectUntilStreamStarts();
    ASSERT_TRUE(socket);
    // Starts only after the connection is up, so the records of the set-up's own frames are not
    // among those compared.
    LogCapture log;
    // The service never pongs unasked, and QWebSocket cannot; the socket's own signal stands in.
    emit socket->pong(7, QByteArrayLiteral("ab"));
    ws.sendBinary(0, QByteArrayLiteral("xyz"));
    const QString statistics = QStringLiteral(R"({"type":"statistics","data":{"viewers":1,"comments":2}})");
    ws.send(0, statistics);
    // Keeps the event records and, by their opening brace, the texts of frames. Other debug
    // messages are dropped so that they cannot upset the exact comparison.
    const auto socketRecords = [&log] {
        QStringList records;
        for (const QString &message : log.messages(Logger::Level::debug)) {
            if (message.startsWith(QLatin1String("watch socket event: ")) || message.startsWith(QLatin1Char('{')))
                records << message;
        }
        return records;
    };
    // Three events make four records, as the text frame leaves two. The full comparison that
    // follows would also catch a record too many.
    ASSERT_TRUE(waitUntil([&] { return socketRecords().size() >= 4; }, 5000));
    EXPECT_EQ(socketRecords(), (QStringList{"watch socket event: pong 2 bytes", "watch socket event: binary 3 bytes",
                                            "watch socket event: text", statistics}));
}

TEST_F(NicoManagerTest, ReconnectOrderAndSocketErrorsRecover)
{
    connectUntilStreamStarts();
    // The service asks for 10 seconds, but the manager's own delays apply: the second stream start
    // is awaited for 5 seconds at most.
    ws.send(0, QStringLiteral(R"({"type":"reconnect","data":{"waitTimeSec":10}})"));
    ASSERT_TRUE(waitUntil([&] { return delegate.events.contains(QStringLiteral("willReconnect(normal)")); }, 5000));
    EXPECT_TRUE(delegate.debugRowsContain(QStringLiteral("reconnect指示 waitTimeSec=10 → 上限付き再接続へ")));
    waitForStreamStarts(2);
    EXPECT_EQ(ws.connectionCount(), 2);

    // The first socket closed with the first attempt; what it still says is ignored.
    ASSERT_TRUE(waitUntil([&] { return delegate.debugRowsContain(QStringLiteral("視聴用WSイベントを無視: 古い接続")); }, 5000));

    // Connections are numbered from 0, so this drops the socket of the first reconnect. The loss
    // counts as the session's second attempt.
    ws.drop(1);
    ASSERT_TRUE(waitUntil([&] { return manager->recoveryAttempt() == 2; }, 5000));
    EXPECT_TRUE(delegate.debugRowsContain(QStringLiteral("視聴用WS: error=")));
    waitForStreamStarts(3);
}

// The service accepts the socket but never names the message server. A manual connect then fails
// for good, even though the error itself counts as retryable; a reconnect with the same error
// tries again.
TEST_F(NicoManagerTest, MissingMessageServerTimesOutAndOnlyAReconnectRecovers)
{
    answerStartWatching = false;
    // Short enough to expire soon, long enough for the loopback set-up in the middle to beat it under load.
    makeManager({0.01, 0.01}, [](NicoManager::Configuration &c) { c.watchSetupTimeout = 0.5; });
    manager->connect(QString::fromLatin1(liveId), NicoConnectContext::normal());
    ASSERT_TRUE(waitUntil([&] { return !delegate.events.isEmpty() && delegate.events.last().startsWith("failToPrepare"); }, 5000));
    EXPECT_EQ(delegate.events.last(), QStringLiteral("failToPrepare(%1)").arg(int(NicoError::Case::transport)));
    EXPECT_TRUE(delegate.debugRowsContain(QStringLiteral("messageServer待ち15秒でタイムアウト")));
    EXPECT_TRUE(ConnectionDiagnostics::isRetryable(delegate.lastFailure));

    // The same time-out during a reconnect is retried.
    delegate.events.clear();
    // Switched on so that a session can be set up, then off again so that only the reconnect runs
    // into the limit.
    answerStartWatching = true;
    connectUntilStreamStarts();
    answerStartWatching = false;
    manager->reconnect(NicoReconnectReason::normal);
    // Attempt 1 is the reconnect asked for; attempt 2 can only come from its time-out.
    ASSERT_TRUE(waitUntil([&] { return manager->recoveryAttempt() == 2; }, 5000));
}

// The other server would give a valid programme answer, so following the redirect would let the
// preparation go on. The connect must fail instead, and that server must see no request at all.
TEST_F(NicoManagerTest, BearerTokenNeverFollowsARedirect)
{
    FakeHttpServer elsewhere;
    elsewhere.on("GET", "/steal").always(FakeHttpResponse::json(200, programAnswer("ON_AIR")));
    api.on("GET", "/api/v1/watch/programs")
        .respond(FakeHttpResponse::status(302).header("Location", elsewhere.url("/steal").toEncoded()));
    manager->connect(QString::fromLatin1(liveId), NicoConnectContext::normal());
    ASSERT_TRUE(waitUntil([&] { return !delegate.events.isEmpty() && delegate.events.last().startsWith("failToPrepare"); }, 5000));
    EXPECT_EQ(elsewhere.requestCount(), 0);
}

TEST_F(NicoManagerTest, ClosingTheWindowWithLookUpsQueuedNeitherHangsNorAnswers)
{
    makeManager({0.01}, [this](NicoManager::Configuration &c) { useOwnRestSession(c); });
    // Held for good, so the first look-up stays open and the second stays in the queue behind it.
    api.on("GET", "/api/v1/user/nickname").always(FakeHttpResponse::held());
    int answers = 0;
    manager->resolveUsername(QStringLiteral("1"), [&](const std::optional<QString> &) { ++answers; });
    manager->resolveUsername(QStringLiteral("2"), [&](const std::optional<QString> &) { ++answers; });
    const auto first = api.waitForHeldResponder();
    ASSERT_TRUE(first);
    // Destroys the manager with one look-up on its way and one waiting. The callbacks count into a
    // local variable, and neither of them may run afterwards.
    manager.reset();
    // The answer that comes after the window closed finds nobody, and the
    // queued look-up never starts.
    answer(first, R"({"data":{"id":"1","nickname":"name1"}})");
    ASSERT_TRUE(restRequestsSettled());
    EXPECT_EQ(answers, 0);
    EXPECT_EQ(api.requests(QStringLiteral("/api/v1/user/nickname")).size(), 1);
}

// Look-ups share one queue, and a name once found answers later questions without a request. The
// end of the test checks the rules for numeric ids and icon URLs, which need no server.
TEST_F(NicoManagerTest, NicknamesAreLookedUpOneAtATimeAndCached)
{
    api.on("GET", "/api/v1/user/nickname").handle([](const FakeHttpRequest &request) {
        const QString id = request.query.queryItemValue(QStringLiteral("userId"));
        if (id == QLatin1String("404"))
            return FakeHttpResponse::status(404);
        return FakeHttpResponse::json(200, QStringLiteral(R"({"data":{"id":"%1","nickname":"name%1"}})").arg(id).toUtf8());
    });
    // What the server hears and what the callers are told, in one sequence:
    // each request goes out only after the previous answer came.
    QStringList events;
    // Requests and answers go into the same list, which is what makes their order relative to each
    // other visible.
    QObject::connect(&api, &FakeHttpServer::requestReceived, [&events](const FakeHttpRequest &request) {
        events << QStringLiteral("request ") + request.query.queryItemValue(QStringLiteral("userId"));
    });
    auto record = [&events](const std::optional<QString> &name) {
        events << QStringLiteral("answer ") + name.value_or(QStringLiteral("none"));
    };
    LogCapture log;
    // Not a numeric id, so the callback gets "none" before the call returns and neither a request
    // nor a log line results.
    manager->resolveUsername(QStringLiteral("a:b"), record);
    EXPECT_EQ(events, QStringList{"answer none"});
    manager->resolveUsername(QStringLiteral("12"), record);
    // Queued before the name is known, yet it causes no second request: when its turn comes, the
    // answer to the first is already cached.
    manager->resolveUsername(QStringLiteral("12"), record);
    manager->resolveUsername(QStringLiteral("404"), record);
    manager->resolveUsername(QStringLiteral("34"), record);
    // Eight entries: one for the refused id, three for the two questions about 12 (one request,
    // two answers), and two each for 404 and 34.
    ASSERT_TRUE(waitUntil([&] { return events.size() == 8; }, 5000));
    EXPECT_EQ(events, (QStringList{"answer none", "request 12", "answer name12", "answer name12", "request 404",
                                   "answer none", "request 34", "answer name34"}));
    const QList<FakeHttpRequest> requests = api.requests(QStringLiteral("/api/v1/user/nickname"));
    ASSERT_EQ(requests.size(), 3);
    EXPECT_FALSE(requests[0].headers.contains("Authorization"));
    EXPECT_EQ(manager->cachedUsername(QStringLiteral("12")), QStringLiteral("name12"));
    // A failed look-up leaves no name in the cache.
    EXPECT_EQ(manager->cachedUsername(QStringLiteral("404")), std::nullopt);
    // One line per request sent; the count includes the look-up that just ended.
    EXPECT_EQ(log.messages(Logger::Level::info).filter(QStringLiteral("Userid[")),
              (QStringList{"Userid[12] -> [name12] QueueCount: 4", "Userid[404] -> [-] QueueCount: 2",
                           "Userid[34] -> [name34] QueueCount: 1"}));

    // The directory is the id divided by 10000, rounded down: 1234567 gives 123, and 9999 still
    // gives 0. The file name keeps the id as written, so "+10000" keeps its sign while its
    // directory is 1.
    const struct {
        const char *id;
        const char *path;
    } icons[] = {
        {"1234567", "/nicoaccount/usericon/123/1234567.jpg"},
        {"42", "/nicoaccount/usericon/0/42.jpg"},
        {"9999", "/nicoaccount/usericon/0/9999.jpg"},
        {"10000", "/nicoaccount/usericon/1/10000.jpg"},
        {"+10000", "/nicoaccount/usericon/1/+10000.jpg"},
    };
    for (const auto &icon : icons)
        EXPECT_EQ(manager->userIconUrl(QString::fromLatin1(icon.id)),
                  QUrl(QStringLiteral("https://img.example.jp") + QString::fromLatin1(icon.path)))
            << icon.id;
    EXPECT_EQ(manager->userIconUrl(QStringLiteral("a1b2")), std::nullopt);
    // A pattern that ends in `$` would accept a trailing newline, so these two checks guard the
    // match at the end of the id.
    EXPECT_EQ(manager->userIconUrl(QStringLiteral("123\n")), std::nullopt);
    EXPECT_FALSE(NicoManager::isNumericUserId(QStringLiteral("123\n")));
    EXPECT_TRUE(NicoManager::isNumericUserId(QStringLiteral("0123")));
    // All digits, but twenty nines do not fit into 64 bits, so there is no number to derive a
    // directory from.
    EXPECT_EQ(manager->userIconUrl(QStringLiteral("99999999999999999999")), std::nullopt);
}

// The outcome depends on the programme's status and also on how the attempt began. An ended
// programme is prepared as a time-shift in a manual connect and in the recovery of a time-shift,
// but ends the session in the recovery of an on-air one.
TEST_F(NicoManagerTest, ProgramStatusTimesConnectContext)
{
    const QString notStarted = QStringLiteral("failToPrepare(%1)").arg(int(NicoError::Case::notStarted));
    struct Case {
        const char *before; // status while the session was streaming; none: a manual connect
        const char *status;
        QString outcome;
    } cases[] = {
        {nullptr, "BEFORE_RELEASE", notStarted},
        {nullptr, "RELEASED", notStarted},
        {nullptr, "ON_AIR", QStringLiteral("prepared(viewer,lv123456789,onair,normal)")},
        {nullptr, "ENDED", QStringLiteral("prepared(viewer,lv123456789,timeshift,normal)")},
        // A recovery of an on-air program.
        {"ON_AIR", "BEFORE_RELEASE", notStarted},
        {"ON_AIR", "RELEASED", notStarted},
        {"ON_AIR", "ON_AIR", QStringLiteral("prepared(viewer,lv123456789,onair,reconnect(normal))")},
        {"ON_AIR", "ENDED", QStringLiteral("disconnect(normal)")},
        // A recovery of a time-shift goes on watching it.
        {"ENDED", "ENDED", QStringLiteral("prepared(viewer,lv123456789,timeshift,reconnect(normal))")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.before ? c.before : "manual") + " -> " + c.status);
        makeManager({0.01});
        delegate.events.clear();
        delegate.debugRows.clear();
        // For a recovery the session first streams under the old status. The status changes before
        // reconnect(), so the new look-up is the first to see it.
        if (c.before) {
            programStatus = c.before;
            connectUntilStreamStarts();
            programStatus = c.status;
            manager->reconnect(NicoReconnectReason::normal);
        } else {
            programStatus = c.status;
            manager->connect(QString::fromLatin1(liveId), NicoConnectContext::normal());
        }
        // No first data is ever reported here, so "prepared(...)" stays the last event in the
        // cases that succeed.
        ASSERT_TRUE(waitUntil([&] { return lastEventIs(c.outcome); }, 5000));
        if (c.outcome == notStarted) {
            EXPECT_EQ(delegate.events.at(delegate.events.size() - 2), QStringLiteral("disconnect(preparationFailure)"));
        }
        // The row about the ended programme must appear in exactly the one case that ends
        // normally, and in no other.
        EXPECT_EQ(delegate.debugRowsContain(QStringLiteral("復旧中止: 番組情報で放送終了を確認")),
                  c.outcome == QLatin1String("disconnect(normal)"));
        manager->disconnect(NicoDisconnectContext::normal());
    }
}

TEST_F(NicoManagerTest, ResultsOfAReplacedAttemptReachNobody)
{
    // A program answer still on its way when a new connect replaces the attempt.
    makeManager({0.01}, [this](NicoManager::Configuration &c) { useOwnRestSession(c); });
    // Only the next programme request is held; the second connect gets the standing answer and can
    // finish first.
    api.on("GET", "/api/v1/watch/programs").respond(FakeHttpResponse::held());
    manager->connect(QString::fromLatin1(liveId), NicoConnectContext::normal());
    const auto replaced = api.waitForHeldResponder();
    ASSERT_TRUE(replaced);
    manager->connect(QStringLiteral("lv987654321"), NicoConnectContext::normal());
    waitForStreamStarts(1);
    answer(replaced, programAnswer("ON_AIR"));
    ASSERT_TRUE(restRequestsSettled());
    // Replacing an attempt reports a normal disconnect for the old one before the new one
    // prepares. The old attempt's answer, sent last, adds nothing.
    EXPECT_EQ(delegate.events, (QStringList{"willPrepare", "disconnect(normal)", "willPrepare",
                                            "prepared(viewer,lv987654321,onair,normal)"}));
    // The one user look-up is the new attempt's; the replaced one did not go on to its next step.
    EXPECT_EQ(api.requests(QStringLiteral("/open_id/userinfo")).size(), 1);

    // The set-up time-out of a socket that never named the message server.
    // The new attempt's own set-up must finish well within the same limit.
    makeManager({0.01}, [this](NicoManager::Configuration &c) {
        c.watchSetupTimeout = 1.0;
        c.scheduler = scheduler;
    });
    delegate.events.clear();
    answerStartWatching = false;
    manager->connect(QString::fromLatin1(liveId), NicoConnectContext::normal());
    // The second connection of this test, as the server goes on counting from the first half. It
    // shows that the first attempt got as far as its socket.
    ASSERT_TRUE(waitUntil([&] { return ws.connectionCount() == 2; }, 5000));
    answerStartWatching = true;
    connectUntilStreamStarts();
    scheduler->advance(5); // past both attempts' limits
    EXPECT_FALSE(delegate.events.join(',').contains(QStringLiteral("failToPrepare")));
    EXPECT_FALSE(delegate.debugRowsContain(QStringLiteral("messageServer待ち15秒でタイムアウト")));
    // The new attempt is still the current one, so the limit of the old one did not tear it down.
    EXPECT_EQ(manager->connectionDiagnostics(), ndgr->current());
}

// A socket that fails to open recovers even in a manual connect, unlike an error from the REST
// look-ups, which stops one.
TEST_F(NicoManagerTest, HandshakeThatRunsOutOfTimeIsASocketErrorAndRecovers)
{
    makeManager({0.01}, [](NicoManager::Configuration &c) {
        c.watchSocketHandshakeTimeout = 0.2;
        // Far beyond the test's waits, so only the handshake limit can end the attempt.
        c.watchSetupTimeout = 60;
    });
    // A server that takes the connection and never answers the handshake.
    api.on("GET", "/silent").always(FakeHttpResponse::hangWithoutAnswer());
    QUrl silent = api.url("/silent");
    silent.setScheme(QStringLiteral("ws"));
    // Holds for one endpoint request. The reconnect asks again and is given the working socket
    // server.
    nextWatchSocketAt(silent);

    manager->connect(QString::fromLatin1(liveId), NicoConnectContext::normal());
    waitForStreamStarts(1);
    EXPECT_TRUE(delegate.debugRowsContain(QStringLiteral("視聴用WS: error=WebSocketエラー(type=SocketTimeoutError")));
    EXPECT_TRUE(delegate.events.contains(QStringLiteral("willReconnect(normal)")));
    EXPECT_EQ(manager->recoveryAttempt(), 1);
    // The silent address belongs to the HTTP server, so the watch socket server sees only the
    // connection of the recovery.
    EXPECT_EQ(ws.connectionCount(), 1);
}

TEST_F(NicoManagerTest, ReconnectBeforeTheStreamEverStartedBeginsItAfresh)
{
    // The first socket is lost before it names the message server.
    answerStartWatching = false;
    // Drops only the first connection, and turns the answers on for the one that replaces it.
    ws.onConnected = [this](int client) {
        if (client != 0)
            return;
        ws.drop(client);
        answerStartWatching = true;
    };
    manager->connect(QString::fromLatin1(liveId), NicoConnectContext::normal());
    waitForStreamStarts(1);
    EXPECT_EQ(ws.connectionCount(), 2);
    // Although this is a reconnect, there is no earlier stream position to resume from, so the
    // stream starts as in a first connect.
    EXPECT_FALSE(ndgr->connects[0].resume);
    EXPECT_TRUE(delegate.debugRowsContain(QStringLiteral("NDGR初回開始")));

    // Once it has run, a reconnect resumes it, without that line.
    delegate.debugRows.clear();
    manager->reconnect(NicoReconnectReason::normal);
    waitForStreamStarts(2);
    EXPECT_TRUE(ndgr->connects[1].resume);
    EXPECT_FALSE(delegate.debugRowsContain(QStringLiteral("NDGR初回開始")));
}

// What happens to history not yet shown depends on who ends the session: a disconnect hands it
// over, while a connect to another programme discards it, so that old comments do not appear under
// the new one.
TEST_F(NicoManagerTest, HeldHistoryGoesOutOnDisconnectButNotToAnotherProgram)
{
    Chat held;
    held.comment = QStringLiteral("held");

    // The user disconnects while history is still loading: what is held is shown.
    connectUntilStreamStarts();
    ndgr->delegate()->ndgrClientDidReceiveHistory({held, held}, ndgr->current());
    manager->disconnect(NicoDisconnectContext::normal());
    // The held comments come before the disconnect event, as one batch.
    EXPECT_EQ(delegate.events.mid(2), (QStringList{"history(2,first)", "disconnect(normal)"}));
    EXPECT_TRUE(delegate.debugRowsContain(QStringLiteral("初回履歴取得: 完了通知前に終了")));

    // A manual connect to another program drops it.
    delegate.events.clear();
    connectUntilStreamStarts(2);
    ndgr->delegate()->ndgrClientDidReceiveHistory({held}, ndgr->current());
    manager->connect(QStringLiteral("lv987654321"), NicoConnectContext::normal());
    EXPECT_EQ(delegate.events.mid(2), (QStringList{"disconnect(normal)", "willPrepare"}));
    EXPECT_TRUE(delegate.debugRowsContain(QStringLiteral("手動接続切替: 旧接続の未表示履歴1件は新しい画面に通知しない")));
    // The single entry is from the first half; only the events were cleared, not the histories.
    EXPECT_EQ(delegate.histories.size(), 1);
}

// comment() returns false both before any programme is prepared and after the socket has closed,
// even though live() still holds the programme in the second case.
TEST_F(NicoManagerTest, PostingWithoutAnOpenWatchSocketSaysSo)
{
    EXPECT_FALSE(manager->comment(QStringLiteral("too early"), false)) << "no program prepared";

    connectUntilStreamStarts();
    ASSERT_TRUE(manager->live());
    // The server closes the socket; the session goes on with the stream alone.
    ws.close(0, QWebSocketProtocol::CloseCodeGoingAway);
    // Close code 1001 is "going away". Waiting for the row makes sure that the manager has seen
    // the close before the comment is tried.
    ASSERT_TRUE(waitUntil([&] { return delegate.debugRowsContain(QStringLiteral("視聴用WS: disconnected code=1001")); }, 5000));
    ASSERT_TRUE(manager->live());
    EXPECT_FALSE(manager->comment(QStringLiteral("lost"), false));
}

// Look-ups run one after another, so an unanswered one would block all those behind it. The
// request limit of 0.2 seconds turns it into "none" and lets the next one start.
TEST_F(NicoManagerTest, ANicknameLookUpThatNeverAnswersDoesNotHoldUpTheQueue)
{
    makeManager({0.01}, [](NicoManager::Configuration &c) { c.nicknameRequestTimeout = 0.2; });
    api.on("GET", "/api/v1/user/nickname").handle([](const FakeHttpRequest &request) {
        const QString id = request.query.queryItemValue(QStringLiteral("userId"));
        if (id == QLatin1String("1"))
            return FakeHttpResponse::hangWithoutAnswer();
        return FakeHttpResponse::json(200, QStringLiteral(R"({"data":{"id":"%1","nickname":"name%1"}})").arg(id).toUtf8());
    });
    QStringList answers;
    auto record = [&answers](const std::optional<QString> &name) { answers << name.value_or(QStringLiteral("none")); };
    manager->resolveUsername(QStringLiteral("1"), record);
    manager->resolveUsername(QStringLiteral("2"), record);
    ASSERT_TRUE(waitUntil([&] { return answers.size() == 2; }, 5000));
    EXPECT_EQ(answers, (QStringList{"none", "name2"}));
    // A time-out, like a 404, leaves nothing in the cache.
    EXPECT_EQ(manager->cachedUsername(QStringLiteral("1")), std::nullopt);
}

} // namespace
