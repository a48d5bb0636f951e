/*
 * Drives an AuthManager against a local fake HTTP server and an in-memory token store, checking
 * how it loads, refreshes, replaces and forgets the sign-in token. The fixture points the service
 * address at the fake server before a manager is made. A test then scripts the server's answer,
 * starts a manager over the shared store state, and runs the event loop until the completion has
 * reported. Results are checked in three places: what the completion received, what currentToken()
 * gives, and what the store was told to save or delete. After each test the captured log is
 * searched for token text.
 */
#include "FakeHttpServer.h"
#include "FakeTokenStore.h"
#include "LogCapture.h"
#include "Infrastructures/Http/HttpError.h"
#include "Infrastructures/Logger.h"
#include "Infrastructures/ServiceHosts.h"
#include "Infrastructures/UserDefaults.h"
#include "Managers/AuthManager/AuthManager.h"
#include "Managers/AuthManager/AuthSettings.h"
#include "Managers/AuthManager/TokenJson.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace std::chrono_literals;

const QString refreshPath = QStringLiteral("/api/v1/refresh-token");

// The refresh token holds a plus, an ampersand and an equals sign on purpose: sent unescaped in a
// form body they would change its meaning, so the test that compares the posted body also proves
// the escaping.
AuthManagerToken storedToken()
{
    return {QStringLiteral("ACCESS-SECRET-1"), QStringLiteral("Bearer"), 3600, QStringLiteral("openid offline_access"),
            QStringLiteral("REFRESH+SECRET&1=x"), QStringLiteral("ID-SECRET-1")};
}

// The token that refreshAnswer() must parse to, field by field. The answer has no id_token, so
// idToken is empty even though storedToken() has one: a refresh replaces the whole token and does
// not merge the old one into it.
AuthManagerToken refreshedToken()
{
    return {QStringLiteral("ACCESS-SECRET-2"), QStringLiteral("Bearer"), 7200, QStringLiteral("openid"),
            QStringLiteral("REFRESH-SECRET-2"), std::nullopt};
}

// A complete token answer. extraField is one more "name":value pair without a leading comma; with
// nullptr the object is closed as it stands.
QByteArray refreshAnswer(const char *extraField = nullptr)
{
    // The closing brace is left off here so that a further field can still be appended.
    QByteArray json = R"({"access_token":"ACCESS-SECRET-2","token_type":"Bearer","expires_in":7200,"scope":"openid","refresh_token":"REFRESH-SECRET-2")";
    if (extraField)
        json += QByteArray(",") + extraField;
    return json + "}";
}

// Beginnings shared by the token texts used here, without their numbers, so one entry matches the
// stored, refreshed and newer tokens alike. The last entry catches a logged form body.
const char *const secrets[] = {"ACCESS-SECRET", "REFRESH", "ID-SECRET", "refresh_token="};

// What one completion reported. `called` is kept apart from `result` so that a wait can end on the
// call itself, whatever it delivered.
struct Outcome {
    bool called = false;
    std::optional<AuthManagerResult> result;
};

class AuthManagerTest : public ::testing::Test
{
protected:
    // Set before a manager exists, so no request of a test can go to the real service.
    void SetUp() override
    {
        UserDefaults::standard().setValue(ServiceHosts::makerWebKey, maker.origin());
    }

    // The setting outlives the fixture, so it is removed here; otherwise the next reader would get
    // the address of a server that is gone. The log check runs for every test, including those
    // that take failure paths, where request details are most likely to be logged.
    void TearDown() override
    {
        UserDefaults::standard().removeValue(ServiceHosts::makerWebKey);
        for (const Logger::Record &record : log.records())
            for (const char *secret : secrets)
                EXPECT_FALSE(record.message.contains(QLatin1String(secret))) << "logged: " << record.message.toStdString();
    }

    // Replaces any earlier manager with one whose store already holds storedToken(). Tests that
    // need their own server or store state must set those first, since the manager is built over
    // whatever `store` points to at this moment.
    void startSignedIn(AuthManager::Options options = {})
    {
        manager = std::make_unique<AuthManager>(FakeTokenStore::holding(storedToken(), store), options);
    }

    std::shared_ptr<Outcome> refresh()
    {
        // Shared with the completion, so an answer that arrives after the test has stopped waiting
        // still writes to live memory.
        auto outcome = std::make_shared<Outcome>();
        manager->refreshToken([outcome](const AuthManagerResult &result) {
            outcome->called = true;
            outcome->result = result;
        });
        return outcome;
    }

    // Runs the event loop while it waits, which a blocking wait would not do. Returns true at once
    // if the completion was already called, and false after timeoutMs.
    static bool waitFor(const std::shared_ptr<Outcome> &outcome, int timeoutMs = 5000)
    {
        return QTest::qWaitFor([&] { return outcome->called; }, timeoutMs);
    }

    FakeHttpServer maker;
    std::shared_ptr<FakeTokenStore::State> store = std::make_shared<FakeTokenStore::State>();
    std::unique_ptr<AuthManager> manager;
    // Declared last, so it is destroyed first, and the manager goes before the server it talks to.
    LogCapture log;
};

// The whole address is compared, so an added query parameter fails the test as surely as a missing
// one. The refresh address must follow the host set in SetUp.
TEST_F(AuthManagerTest, AuthorizationAddressCarriesOnlyTheClientId)
{
    startSignedIn();
    EXPECT_EQ(manager->authWebUrl().toString(),
              QStringLiteral("https://oauth.example.jp/oauth2/authorize?response_type=code&client_id=Qm7RvKp2LzW9xTa4"));
    EXPECT_EQ(manager->refreshTokenApiUrl(), maker.url(refreshPath));
}

TEST_F(AuthManagerTest, StartsWithTheStoredTokenOrSignedOut)
{
    startSignedIn();
    EXPECT_EQ(manager->currentToken(), storedToken());

    AuthManager signedOut(std::make_unique<FakeTokenStore>());
    EXPECT_FALSE(signedOut.currentToken());
}

// The store holds back its answer to the load, which opens a window between the start and the
// moment the token is known. Each case does something different in that window and names the token
// that must stand once the late answer is in.
TEST_F(AuthManagerTest, UntilTheStoredTokenComesCallersWaitAndASignInOrLogoutMeanwhileWins)
{
    const struct {
        const char *name;
        std::function<void(AuthManager &)> meanwhile;
        // The expected token after the late answer; empty means signed out.
        std::optional<AuthManagerToken> token;
    } cases[] = {
        {"nothing meanwhile", {}, storedToken()},
        {"signed in meanwhile",
         [](AuthManager &m) { m.extractCallbackResponseAndSaveToken(QString::fromUtf8(refreshAnswer()), [](const AuthManagerResult &) {}); },
         refreshedToken()},
        {"logged out meanwhile", [](AuthManager &m) { m.logout(); }, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        store->holdLoads = true;
        startSignedIn();
        QObject context;
        int waited = 0;
        manager->whenStoredTokenLoaded(&context, [&] { ++waited; });
        EXPECT_TRUE(manager->isLoadingStoredToken());
        EXPECT_FALSE(manager->currentToken());
        EXPECT_EQ(waited, 0);

        // The first case has an empty function, and calling that would throw.
        if (c.meanwhile)
            c.meanwhile(*manager);
        // The keychain answers with what it held at launch.
        store->record = StoredToken::encode(storedToken());
        // The record was just put back to the old token, over anything the sign-in or logout did
        // to it. The late answer therefore contradicts what happened meanwhile, and must lose.
        store->holdLoads = false;
        store->answerHeldLoads();

        EXPECT_FALSE(manager->isLoadingStoredToken());
        EXPECT_EQ(manager->currentToken(), c.token);
        // Exactly one call: the waiting callback runs neither early, when the user signs in or
        // out, nor twice.
        EXPECT_EQ(waited, 1);
        manager->whenStoredTokenLoaded(&context, [&] { ++waited; });
        EXPECT_EQ(waited, 2) << "once the token is known, nothing waits";
    }
}

// All three calls are made before the event loop runs again, so the second and third find a
// refresh already under way and must join it.
TEST_F(AuthManagerTest, ConcurrentCallersShareOneFormEncodedPostAnsweredInCallOrder)
{
    maker.on("POST", refreshPath).respond(FakeHttpResponse::json(200, refreshAnswer()));
    startSignedIn();

    std::vector<int> order;
    std::vector<AuthManagerResult> results;
    for (int caller = 0; caller < 3; ++caller) {
        // `caller` is copied because the loop variable has changed by the time the completion
        // runs; the two vectors outlive the wait and are captured by reference.
        manager->refreshToken([&, caller](const AuthManagerResult &result) {
            order.push_back(caller);
            results.push_back(result);
        });
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return order.size() == 3; }, 5000));

    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    for (const AuthManagerResult &result : results)
        EXPECT_EQ(result, AuthManagerResult(refreshedToken()));
    const auto posts = maker.requests(refreshPath);
    // Stops the test here on a mismatch, since posts[0] is read next.
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts[0].body, QByteArray("refresh_token=REFRESH%2BSECRET%261%3Dx"));
    EXPECT_EQ(posts[0].header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    EXPECT_EQ(manager->currentToken(), refreshedToken());
    ASSERT_TRUE(store->record);
    EXPECT_EQ(StoredToken::decode(*store->record), refreshedToken());
    // An absent id token is left out of the stored JSON altogether.
    EXPECT_FALSE(QJsonDocument::fromJson(*store->record).object().contains(QStringLiteral("idToken")));
}

TEST_F(AuthManagerTest, CallersOnOtherThreadsShareOneRequestAndAreAnsweredOnTheMainThread)
{
    // The delay keeps the one request open, so that a caller cannot come too late to share it.
    maker.on("POST", refreshPath).respond(FakeHttpResponse::json(200, refreshAnswer()).delayMs(100));
    startSignedIn();

    std::atomic<int> answered = 0;
    std::atomic<int> offMainThread = 0;
    QThread *mainThread = QThread::currentThread();
    std::vector<std::thread> callers;
    for (int i = 0; i < 3; ++i) {
        callers.emplace_back([&] {
            manager->refreshToken([&](const AuthManagerResult &) {
                if (QThread::currentThread() != mainThread)
                    ++offMainThread;
                // Counted last: once `answered` is 3, any wrong thread has already been recorded
                // in offMainThread.
                ++answered;
            });
        });
    }
    // The main thread is blocked here and runs no events, so the answers can only come in the wait
    // below.
    for (std::thread &caller : callers)
        caller.join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered == 3; }, 5000));
    EXPECT_EQ(offMainThread, 0);
    EXPECT_EQ(maker.requests(refreshPath).size(), 1);
}

TEST_F(AuthManagerTest, WithoutATokenAnswersAtOnceAndSendsNothing)
{
    manager = std::make_unique<AuthManager>(std::make_unique<FakeTokenStore>(store));
    const auto outcome = refresh();
    EXPECT_TRUE(outcome->called) << "answered before refreshToken returned";
    EXPECT_EQ(outcome->result, AuthManagerResult(AuthManagerError::noRefreshToken));

    // Answered outside the manager's lock: the completion may use the manager.
    std::optional<AuthManagerResult> again;
    // Both calls complete before they return, the inner one from within the outer completion. If
    // the manager still held a non-recursive lock while answering, this would hang.
    manager->refreshToken([&](const AuthManagerResult &) {
        EXPECT_FALSE(manager->currentToken());
        manager->refreshToken([&](const AuthManagerResult &result) { again = result; });
    });
    EXPECT_EQ(again, AuthManagerResult(AuthManagerError::noRefreshToken));
    EXPECT_EQ(maker.requestCount(), 0);

    // Once signed in, the same manager's first refresh is the first request
    // the server sees: nothing went out for the calls without a token.
    maker.on("POST", refreshPath).respond(FakeHttpResponse::json(200, refreshAnswer()));
    // Signs in from the callback text alone, without a request, so the count below is that of the
    // refresh.
    manager->extractCallbackResponseAndSaveToken(QString::fromUtf8(refreshAnswer()), [](const AuthManagerResult &) {});
    ASSERT_TRUE(waitFor(refresh()));
    ASSERT_EQ(maker.requestCount(), 1);
    EXPECT_EQ(maker.requests().first().body, QByteArray("refresh_token=REFRESH-SECRET-2"));
}

// Only 400 and 401 clear the token. Other statuses, transport failures and a 200 that cannot be
// read leave the user signed in, because none of them says that the refresh token is invalid. An
// unreadable 200 is reported as internal, the rest as refreshTokenFailed.
TEST_F(AuthManagerTest, OnlyARefusalByTheServerClearsTheToken)
{
    struct Case {
        const char *name;
        std::function<void(FakeHttpServer &)> script;
        AuthManagerError error;
        bool tokenKept;
    };
    const Case cases[] = {
        {"400", [](FakeHttpServer &s) { s.on("POST", refreshPath).respond(FakeHttpResponse::json(400, R"({"error":"invalid_grant"})")); },
         AuthManagerError::refreshTokenFailed, false},
        {"401", [](FakeHttpServer &s) { s.on("POST", refreshPath).respond(FakeHttpResponse::status(401)); },
         AuthManagerError::refreshTokenFailed, false},
        {"403", [](FakeHttpServer &s) { s.on("POST", refreshPath).respond(FakeHttpResponse::status(403)); },
         AuthManagerError::refreshTokenFailed, true},
        {"429", [](FakeHttpServer &s) { s.on("POST", refreshPath).respond(FakeHttpResponse::status(429).header("Retry-After", "5")); },
         AuthManagerError::refreshTokenFailed, true},
        {"500", [](FakeHttpServer &s) { s.on("POST", refreshPath).respond(FakeHttpResponse::text(500, "oops")); },
         AuthManagerError::refreshTokenFailed, true},
        {"connection refused", [](FakeHttpServer &s) { s.stopListening(); },
         AuthManagerError::refreshTokenFailed, true},
        {"time-out", [](FakeHttpServer &s) { s.on("POST", refreshPath).always(FakeHttpResponse::hangWithoutAnswer()); },
         AuthManagerError::refreshTokenFailed, true},
        {"connection lost", [](FakeHttpServer &s) { s.on("POST", refreshPath).always(FakeHttpResponse::stream().sendHeaders().closeAbruptly()); },
         AuthManagerError::refreshTokenFailed, true},
        {"200 not JSON", [](FakeHttpServer &s) { s.on("POST", refreshPath).respond(FakeHttpResponse::text(200, "<html>hello</html>", "text/html")); },
         AuthManagerError::internal, true},
        {"200 without refresh_token", [](FakeHttpServer &s) {
             s.on("POST", refreshPath).respond(FakeHttpResponse::json(200, R"({"access_token":"ACCESS-SECRET-2","token_type":"Bearer","expires_in":1,"scope":"s"})"));
         },
         AuthManagerError::internal, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own server and store state, so that scripts and counts do not carry
        // over; stopListening() would also spoil a shared server for the cases after it.
        FakeHttpServer server;
        UserDefaults::standard().setValue(ServiceHosts::makerWebKey, server.origin());
        c.script(server);
        store = std::make_shared<FakeTokenStore::State>();
        // 200 ms keeps the case with the hanging server well within the five seconds waitFor
        // allows.
        startSignedIn(AuthManager::Options{200ms});

        const auto first = refresh();
        const auto second = refresh();
        // Waiting for the second caller is enough, as callers are answered in the order they
        // asked.
        ASSERT_TRUE(waitFor(second));
        EXPECT_EQ(first->result, AuthManagerResult(c.error));
        EXPECT_EQ(second->result, AuthManagerResult(c.error));
        if (c.tokenKept) {
            EXPECT_EQ(manager->currentToken(), storedToken());
            EXPECT_EQ(store->deleteCount, 0);
            ASSERT_TRUE(store->record);
            EXPECT_EQ(StoredToken::decode(*store->record), storedToken());
        } else {
            EXPECT_FALSE(manager->currentToken());
            // One delete for two callers: the refusal is handled once per request, not once per
            // completion.
            EXPECT_EQ(store->deleteCount, 1);
            EXPECT_FALSE(store->record);
            // Read without waiting: with no token left, the completion runs before refresh()
            // returns.
            EXPECT_EQ(refresh()->result, AuthManagerResult(AuthManagerError::noRefreshToken));
        }
        EXPECT_EQ(store->saveCount, 0);
    }
}

// Only a UrlError wrapped as a failed transfer counts. An HTTP status, a cancellation and an
// unreadable body do not, nor does the same time-out when it is not wrapped.
TEST_F(AuthManagerTest, ClassifiesNetworkErrors)
{
    EXPECT_TRUE(AuthManager::isNetworkError(HttpError::sessionTaskFailed(UrlError::make(UrlError::timedOut))));
    EXPECT_TRUE(AuthManager::isNetworkError(HttpError::sessionTaskFailed(UrlError::make(UrlError::cannotConnectToHost))));
    EXPECT_FALSE(AuthManager::isNetworkError(HttpError::unacceptableStatusCode(503)));
    EXPECT_FALSE(AuthManager::isNetworkError(HttpError::explicitlyCancelled()));
    EXPECT_FALSE(AuthManager::isNetworkError(HttpError::responseSerializationFailed(QStringLiteral("unreadable"))));
    EXPECT_FALSE(AuthManager::isNetworkError(UrlError::make(UrlError::timedOut))) << "not wrapped as a transfer failure";
}

TEST_F(AuthManagerTest, LogoutDuringARefreshStaysSignedOut)
{
    maker.on("POST", refreshPath).respond(FakeHttpResponse::json(200, refreshAnswer()).delayMs(100));
    startSignedIn();
    const auto outcome = refresh();
    // The logout has to fall between the request and its answer: this waits until the server has
    // the request, and the 100 ms delay holds the answer back.
    ASSERT_TRUE(maker.waitForRequests(1));
    manager->logout();

    ASSERT_TRUE(waitFor(outcome));
    EXPECT_EQ(outcome->result, AuthManagerResult(AuthManagerError::noRefreshToken));
    EXPECT_FALSE(manager->currentToken());
    EXPECT_FALSE(store->record);
    // The 200 brought a valid new token, yet it must not be saved, or the next launch would be
    // signed in again.
    EXPECT_EQ(store->saveCount, 0);
}

TEST_F(AuthManagerTest, ARefreshBegunBeforeANewerSignInLeavesTheNewerToken)
{
    const QByteArray newerJson = R"({"access_token":"ACCESS-SECRET-3","token_type":"Bearer","expires_in":60,"scope":"openid","refresh_token":"REFRESH-SECRET-3"})";
    const AuthManagerToken newer{"ACCESS-SECRET-3", "Bearer", 60, "openid", "REFRESH-SECRET-3", std::nullopt};
    // Both outcomes of the older refresh are stale: a 200 must not overwrite the newer token, and
    // a 400 refuses the old refresh token, so it must not delete the new one. Either way the
    // waiting caller receives the newer token.
    for (const int status : {200, 400}) {
        SCOPED_TRACE(status);
        FakeHttpServer server;
        UserDefaults::standard().setValue(ServiceHosts::makerWebKey, server.origin());
        server.on("POST", refreshPath).respond(FakeHttpResponse::json(status, refreshAnswer()).delayMs(100));
        store = std::make_shared<FakeTokenStore::State>();
        startSignedIn();

        const auto outcome = refresh();
        ASSERT_TRUE(server.waitForRequests(1));
        manager->extractCallbackResponseAndSaveToken(QString::fromUtf8(newerJson), [](const AuthManagerResult &) {});

        ASSERT_TRUE(waitFor(outcome));
        EXPECT_EQ(outcome->result, AuthManagerResult(newer));
        EXPECT_EQ(manager->currentToken(), newer);
        ASSERT_TRUE(store->record);
        EXPECT_EQ(StoredToken::decode(*store->record), newer);
        EXPECT_EQ(store->deleteCount, 0);
    }
}

// The inner call is made while the first refresh is being answered. It must not join that finished
// request, and it must already see the new token, which the second post shows by carrying the
// refreshed refresh token.
TEST_F(AuthManagerTest, ACompletionThatAsksAgainStartsANewRequest)
{
    maker.on("POST", refreshPath).always(FakeHttpResponse::json(200, refreshAnswer()));
    startSignedIn();
    auto again = std::make_shared<Outcome>();
    manager->refreshToken([&](const AuthManagerResult &) {
        manager->refreshToken([again](const AuthManagerResult &result) {
            again->called = true;
            again->result = result;
        });
    });
    ASSERT_TRUE(waitFor(again));
    EXPECT_EQ(again->result, AuthManagerResult(refreshedToken()));
    const auto posts = maker.requests(refreshPath);
    ASSERT_EQ(posts.size(), 2);
    EXPECT_EQ(posts[1].body, QByteArray("refresh_token=REFRESH-SECRET-2"));
}

// An incomplete or unreadable callback reports internal and changes nothing, whether or not a user
// is signed in. A complete one is kept, saved and reported before the call returns.
TEST_F(AuthManagerTest, CallbackSignsInOnlyWithACompleteToken)
{
    manager = std::make_unique<AuthManager>(std::make_unique<FakeTokenStore>(store));
    std::optional<AuthManagerResult> bad;
    manager->extractCallbackResponseAndSaveToken(QStringLiteral(R"({"access_token":"ACCESS-SECRET-9"})"),
                                                 [&](const AuthManagerResult &result) { bad = result; });
    EXPECT_EQ(bad, AuthManagerResult(AuthManagerError::internal));
    EXPECT_FALSE(manager->currentToken());
    EXPECT_EQ(store->saveCount, 0);

    std::optional<AuthManagerResult> good;
    manager->extractCallbackResponseAndSaveToken(QString::fromUtf8(refreshAnswer(R"("id_token":"ID-SECRET-2")")),
                                                 [&](const AuthManagerResult &result) { good = result; });
    AuthManagerToken expected = refreshedToken();
    expected.idToken = QStringLiteral("ID-SECRET-2");
    EXPECT_EQ(good, AuthManagerResult(expected)) << "answered before the call returned";
    EXPECT_EQ(manager->currentToken(), expected);
    ASSERT_TRUE(store->record);
    EXPECT_EQ(StoredToken::decode(*store->record), expected);

    manager->extractCallbackResponseAndSaveToken(QStringLiteral("not json"), [](const AuthManagerResult &) {});
    EXPECT_EQ(manager->currentToken(), expected) << "a bad callback keeps the signed-in token";
}

TEST_F(AuthManagerTest, ExpiredTokenActionReplacesOnlyTheAccessToken)
{
    manager = std::make_unique<AuthManager>(std::make_unique<FakeTokenStore>(store));
    // Without a token there is nothing to alter, so no token is made up and nothing is saved.
    manager->injectExpiredAccessToken();
    EXPECT_FALSE(manager->currentToken());
    EXPECT_EQ(store->saveCount, 0);

    startSignedIn();
    manager->injectExpiredAccessToken();
    AuthManagerToken expected = storedToken();
    // The refresh token and the other fields stay as they were, and the altered token is saved as
    // well as held in memory.
    expected.accessToken = AuthSettings::debugExpiredAccessToken();
    EXPECT_EQ(manager->currentToken(), expected);
    ASSERT_TRUE(store->record);
    EXPECT_EQ(StoredToken::decode(*store->record), expected);
}

TEST_F(AuthManagerTest, LogoutForgetsAndDeletesTheToken)
{
    startSignedIn();
    manager->logout();
    EXPECT_FALSE(manager->currentToken());
    EXPECT_FALSE(store->record);
    EXPECT_EQ(store->deleteCount, 1);
}

} // namespace
