// The live session as the application builds it, end to end on loopback: the
// session manager with its comment-stream client (the application's
// construction values, hosts aside) and the account manager with its token
// in a private Secret Service, against the whole fake service. Waits pass on
// a virtual clock, so a 40-second rate-limit pause takes no real time.

#include "EventLoopWait.h"
#include "FakeLiveService.h"
#include "FakeNicoSessionParts.h"
#include "PrivateSecretService.h"
#include "KeychainChecks.h"
#include "VirtualTimeScheduler.h"

#include "Infrastructures/Logger.h"
#include "Infrastructures/UserDefaults.h"
#include "Managers/AuthManager/AuthManager.h"
#include "Managers/AuthManager/TokenStore.h"
#include "Managers/NicoManager/NdgrClient.h"
#include "Managers/NicoManager/NicoError.h"
#include "Managers/NicoManager/NicoManager.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

const QString postedText = QStringLiteral("こんにちは \"world\"");

// The two-argument arg fills both places in one pass. Chained calls would search the inserted text
// again and replace a %3 that a comment happens to contain.
QString key(qint64 no, const QString &text, const QString &userId)
{
    return QStringLiteral("%1 %2 %3").arg(no).arg(text, userId);
}

// Takes arrivals and not chats, because arrivals also holds the history rows; for a time-shift
// chats stays empty.
QStringList arrivedKeys(const RecordingNicoDelegate &delegate)
{
    QStringList keys;
    for (const Chat &chat : delegate.arrivals)
        keys << key(chat.no, chat.comment, chat.userId);
    return keys;
}

QStringList servedKeys(const FakeCommentStream &stream)
{
    QStringList keys;
    for (const FakeComment &comment : stream.servedComments())
        keys << key(comment.no, comment.text, comment.userId);
    return keys;
}

// A disconnect whose reason begins with reconnect is only a step of a recovery, so it does not
// count as the end of the session.
bool isFinalDisconnect(const QString &event)
{
    return event.startsWith(QLatin1String("disconnect(")) && !event.startsWith(QLatin1String("disconnect(reconnect"));
}

// Looks from the newest event back and gives an empty string while the session has not ended,
// which the main wait uses as its condition.
QString finalDisconnect(const RecordingNicoDelegate &delegate)
{
    for (qsizetype i = delegate.events.size() - 1; i >= 0; --i) {
        if (isFinalDisconnect(delegate.events[i]))
            return delegate.events[i];
    }
    return {};
}

QStringList repeated(const QString &token, int times)
{
    QStringList tokens;
    for (int i = 0; i < times; ++i)
        tokens << token;
    return tokens;
}

// One run: the fake, the account with its stored token, the session.
struct SessionRun {
    explicit SessionRun(const QString &keychainService)
        : keychainService(keychainService)
    {
    }

    // Declared before service, whose initialiser reads it. The fake, the comment-stream client and
    // the manager share this one clock, so a pause skipped for one of them passes for all.
    std::shared_ptr<VirtualTimeScheduler> clock = VirtualTimeScheduler::create(QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC));
    FakeLiveService service{{clock, clock->wallClock()}};
    QString keychainService;
    // The manager gets a plain pointer to the account, so account stands before manager and is
    // destroyed after it.
    std::unique_ptr<AuthManager> account;
    std::unique_ptr<NicoManager> manager;
    RecordingNicoDelegate delegate;

    // Stores the token through one TokenStore and gives the account another with the same name, so
    // the account works from what is stored and not from a token handed to it.
    void signIn()
    {
        TokenStore(keychainService).saveToken(service.account().issueToken());
        account = std::make_unique<AuthManager>(std::make_unique<TokenStore>(keychainService));
    }

    // Needs signIn first, as the configuration takes the account's pointer. The delegate is set
    // before connect so that the record begins with the earliest events, such as willPrepare.
    void startSession()
    {
        NdgrClient::Settings settings = NdgrClient::Settings::standard();
        settings.scheduler = clock;
        settings.wallClock = clock->wallClock();
        NicoManager::Configuration configuration;
        configuration.authManager = account.get();
        configuration.scheduler = clock;
        manager = std::make_unique<NicoManager>(std::make_unique<NdgrClient>(settings), configuration);
        manager->setDelegate(&delegate);
        manager->connect(service.stream().program().liveProgramId, NicoConnectContext::normal());
    }

    // Waits for queued keychain changes first, or the answer could be the state before the last
    // save or delete. A new TokenStore reads it, independent of what the account holds in memory;
    // no token gives an empty optional.
    std::optional<AuthManagerToken> storedToken() const
    {
        EXPECT_TRUE(TokenStore::waitForPendingChanges(std::chrono::seconds(5)));
        TokenStore store(keychainService);
        return loadedToken(store);
    }
};

class LiveSessionEndToEndTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        Logger::Setup quiet;
        quiet.threshold = Logger::Level::warning;
        appLog().setup(quiet);
        secrets = PrivateSecretService::start();
        ASSERT_TRUE(secrets) << "no Secret Service on the private bus";
    }
    static void TearDownTestSuite() { secrets.reset(); }

    // One Secret Service serves all rows of the test, so tokens can outlast a run and each run
    // needs a service name of its own.
    static inline std::unique_ptr<PrivateSecretService> secrets;
};

// Each row changes a small default program or the account's behaviour, and the shared checks at
// the end of the loop compare what arrived with what the fake served.
TEST_F(LiveSessionEndToEndTest, EveryServedCommentArrivesOnceInOrderWhateverTheServiceDoes)
{
    struct Row {
        const char *name;
        std::function<void(FakeProgram &)> program = {};
        std::function<void(FakeAccountHost &)> account = {};
        // What the account does once the session has set out to reconnect.
        std::function<void(FakeAccountHost &)> accountWhileRecovering = {};
        // Posts after the last live comment and leaves when the post came back.
        bool postsAndLeaves = false;
        QString finalDisconnect = QStringLiteral("disconnect(normal)");
        // The tokens the account host saw, in order. A preparation that goes well takes three; a
        // reconnect prepares again and makes six. An expired token is seen once, then the fresh
        // one three times. When the refresh is refused during recovery, three and one make four.
        QStringList bearerTokens;
        // One per connection: a recovery that prepares successfully opens a second, and a failed
        // first preparation opens none.
        int watchSockets = 1;
        std::function<void(SessionRun &)> alsoCheck = {};
    };
    const QString first = QStringLiteral("access-1");
    const QString second = QStringLiteral("access-2");
    // Both calls are needed: the expiry makes the session ask for a refresh, and the refusal makes
    // that request fail.
    const auto expireAndRefuse = [](FakeAccountHost &account) {
        account.expireAccessTokens();
        account.setRefusesRefresh(true);
    };
    // Designated initialisers must follow the order of the fields in Row; fields left out keep
    // their defaults.
    const QList<Row> rows{
        {.name = "plain: history, live, a post that comes back, the user leaves",
         .program = [](FakeProgram &p) {
             // Without an end the program can't close the session first, so the disconnect comes
             // from the user's leaving.
             p.endsAfter.reset();
             p.liveComments = 3;
         },
         .postsAndLeaves = true,
         .bearerTokens = repeated(first, 3),
         .alsoCheck = [](SessionRun &run) {
             const QStringList events = run.delegate.events.filter(QRegularExpression(QStringLiteral("^(?!statistics)")));
             // The 12 is the program's historyComments: the history reaches the delegate as one
             // event, not one for each comment.
             EXPECT_EQ(events, (QStringList{"willPrepare", "prepared(テスト視聴者,lv123456789,onair,normal)", "connected(normal)",
                                            "history(12,first)", "disconnect(normal)"}));
             // A history row carries the comment's time on the server.
             EXPECT_EQ(run.delegate.arrivals.first().date.toMSecsSinceEpoch(),
                       qint64(run.service.stream().servedComments().first().at * 1000));
             EXPECT_EQ(run.delegate.chats.last().comment, postedText);
             EXPECT_EQ(run.delegate.chats.last().userId, run.service.viewer().userId);
         }},
        {.name = "a history segment ends inside a frame",
         .program = [](FakeProgram &p) { p.truncatedHistorySegment = 2; },
         .bearerTokens = repeated(first, 6),
         .watchSockets = 2},
        {.name = "a live segment ends inside a frame",
         .program = [](FakeProgram &p) { p.truncatedLiveSegment = 0; },
         .bearerTokens = repeated(first, 6),
         .watchSockets = 2},
        {.name = "a time-shift runs to its last position",
         .program = [](FakeProgram &p) { p.isTimeShift = true; },
         .bearerTokens = repeated(first, 3),
         .alsoCheck = [](SessionRun &run) {
             EXPECT_TRUE(run.delegate.events.contains(QStringLiteral("prepared(テスト視聴者,lv123456789,timeshift,normal)")));
             EXPECT_TRUE(run.delegate.chats.isEmpty()) << "a time-shift is all history";
         }},
        {.name = "the program ends after some seconds",
         .bearerTokens = repeated(first, 3),
         .alsoCheck = [](SessionRun &run) {
             EXPECT_TRUE(run.delegate.debugRowsContain(QStringLiteral("放送終了確認 → 復旧せず終了")));
         }},
        {.name = "an expired token is refreshed once",
         .account = [](FakeAccountHost &a) { a.expireAccessTokens(); },
         .bearerTokens = QStringList{first} + repeated(second, 3),
         .alsoCheck = [second](SessionRun &run) {
             EXPECT_EQ(run.service.account().refreshCount(), 1);
             const auto stored = run.storedToken();
             EXPECT_EQ(stored ? stored->accessToken : QString(), second) << "the fresh token is kept";
         }},
        {.name = "the service refuses the refresh",
         .account = expireAndRefuse,
         .finalDisconnect = QStringLiteral("disconnect(preparationFailure)"),
         .bearerTokens = QStringList{first},
         .watchSockets = 0,
         .alsoCheck = [](SessionRun &run) {
             // failToPrepare is recorded after the disconnect, so it is the last event.
             EXPECT_EQ(run.delegate.events.last(), QStringLiteral("failToPrepare(%1)").arg(int(NicoError::Case::internal)));
             EXPECT_FALSE(run.account->currentToken());
             EXPECT_FALSE(run.storedToken()) << "a refused token is forgotten";
             EXPECT_TRUE(run.service.stream().viewPositions().isEmpty());
         }},
        {.name = "the refresh is refused while the session recovers from a broken history segment",
         .program = [](FakeProgram &p) { p.truncatedHistorySegment = 2; },
         .accountWhileRecovering = expireAndRefuse,
         .finalDisconnect = QStringLiteral("disconnect(preparationFailure)"),
         .bearerTokens = repeated(first, 4),
         .alsoCheck = [](SessionRun &run) {
             // The history held back for the completion still reaches the window.
             EXPECT_FALSE(run.delegate.arrivals.isEmpty());
             EXPECT_FALSE(run.storedToken());
         }},
        {.name = "the stream answers 429 three times",
         .program = [](FakeProgram &p) {
             // The pauses add up to 10 + 20 + 40 = 70 seconds, so the program has to run longer
             // than that; 80 leaves about ten seconds after the last pause.
             p.rateLimitedViews = 3;
             p.endsAfter = 80;
             p.liveRate = 0.1;
         },
         .bearerTokens = repeated(first, 3),
         .alsoCheck = [](SessionRun &run) {
             EXPECT_EQ(run.delegate.events.count(QStringLiteral("rateLimit")), 3);
             // Retry-After says 1 s; the pauses are the client's own steps.
             for (const char *pause : {"取得を一時停止、待機=10.0秒", "取得を一時停止、待機=20.0秒", "取得を一時停止、待機=40.0秒"})
                 EXPECT_TRUE(run.delegate.debugRowsContain(QString::fromUtf8(pause))) << pause;
             EXPECT_GE(run.clock->skippedSeconds(), 70.0);
         }},
    };

    int index = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        SessionRun run(QStringLiteral("jp.mivolta.Mivolta.test.e2e%1.token").arg(++index));
        FakeProgram program;
        program.historyComments = 12;
        program.historySeconds = 160;
        program.liveRate = 1.0;
        program.endsAfter = 6;
        if (row.program)
            row.program(program);
        run.service.addProgram(program);
        run.service.pointSettingsAt(UserDefaults::standard());
        run.signIn();
        // Comes after signIn, so that the token already issued and stored is the one that expires.
        if (row.account)
            row.account(run.service.account());
        run.startSession();

        if (row.accountWhileRecovering) {
            // The account must turn only after the first preparation has succeeded; earlier, the
            // run would match the row where the session fails before it connects.
            ASSERT_TRUE(waitUntil([&] { return run.delegate.events.contains(QStringLiteral("willReconnect(ndgr)")); }, 20000));
            row.accountWhileRecovering(run.service.account());
        }
        if (row.postsAndLeaves) {
            // After the last live comment, so that nothing else is on its way when the user leaves.
            ASSERT_TRUE(waitUntil([&] { return run.delegate.chats.size() == program.liveComments; }, 20000));
            ASSERT_TRUE(run.manager->comment(postedText, false));
            ASSERT_TRUE(waitUntil([&] { return run.delegate.chats.last().comment == postedText; }, 20000));
            run.manager->disconnect(NicoDisconnectContext::normal());
        }
        ASSERT_TRUE(waitUntil([&] { return !finalDisconnect(run.delegate).isEmpty(); }, 30000))
            << run.delegate.events.join(QStringLiteral(", ")).toStdString();

        // Equal lists mean that no comment is missing, doubled or out of order, even across a
        // reconnect.
        EXPECT_EQ(arrivedKeys(run.delegate).join('\n'), servedKeys(run.service.stream()).join('\n'));
        EXPECT_EQ(finalDisconnect(run.delegate), row.finalDisconnect);
        EXPECT_EQ(run.service.account().bearerTokens().join(' '), row.bearerTokens.join(' '));
        EXPECT_EQ(run.service.watchSocket().connectionCount(), row.watchSockets);
        if (row.alsoCheck)
            row.alsoCheck(run);
        // Changes still queued have to land before the next row starts on the same Secret Service.
        EXPECT_TRUE(TokenStore::waitForPendingChanges(std::chrono::seconds(5)));
    }
}

} // namespace
