// The token store against a keyring daemon that is broken: a Secret Service
// of this test's own on the private session bus that dbus-run-session gives
// it, refusing every call or answering none.

#include "EventLoopWait.h"
#include "FakeSecretService.h"
#include "ManualScheduler.h"
#include "KeychainChecks.h"

#include "Infrastructures/UserNotices.h"
#include "L10n.h"
#include "Managers/AuthManager/TokenStore.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace {

AuthManagerToken sampleToken()
{
    return {QStringLiteral("access-1"), QStringLiteral("Bearer"), 3600, QStringLiteral("openid"),
            QStringLiteral("refresh-1"), std::nullopt};
}

TokenStore::Options optionsFor(UserNotices &notices, std::shared_ptr<Scheduler> clock = {})
{
    TokenStore::Options options;
    options.serviceName = QStringLiteral("jp.mivolta.Mivolta.test.broken.token");
    options.notices = &notices;
    options.scheduler = std::move(clock);
    return options;
}

class TokenStoreBrokenKeychainTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        keyring = std::make_unique<FakeSecretService>(FakeSecretService::Behaviour::refuse);
        ASSERT_TRUE(keyring->registerService());
    }

    static void TearDownTestSuite() { keyring.reset(); }

    static inline std::unique_ptr<FakeSecretService> keyring;
};

// Runs first: the silent keyring below leaves calls behind it.
TEST_F(TokenStoreBrokenKeychainTest, ARefusingKeyringIsToldOnceWithItsReasonForWhatFailedFirst)
{
    keyring->setBehaviour(FakeSecretService::Behaviour::refuse);
    const QString reason = QStringLiteral("The keyring is broken");
    const struct {
        const char *name;
        std::function<void(TokenStore &)> operation;
        QString notice;
    } cases[] = {
        {"load", [](TokenStore &store) { EXPECT_FALSE(loadedToken(store)); }, L10n::keychainTokenNotRead(reason)},
        {"save", [](TokenStore &store) { store.saveToken(sampleToken()); }, L10n::keychainTokenNotKept(reason)},
        {"delete", [](TokenStore &store) { store.deleteToken(); }, L10n::keychainSignOutNotKept(reason)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        UserNotices notices;
        TokenStore store(optionsFor(notices));
        c.operation(store);
        ASSERT_TRUE(TokenStore::waitForPendingChanges(std::chrono::seconds(10)));
        ASSERT_TRUE(runPostedEvents());
        EXPECT_EQ(notices.takePending(), QStringList{c.notice});

        // Every operation fails the same way from now on; the user knows.
        EXPECT_FALSE(loadedToken(store));
        store.saveToken(sampleToken());
        store.deleteToken();
        ASSERT_TRUE(TokenStore::waitForPendingChanges(std::chrono::seconds(10)));
        EXPECT_EQ(notices.takePending(), QStringList());
    }
}

TEST_F(TokenStoreBrokenKeychainTest, ASilentKeyringIsGivenUpOnAfterFiveSecondsAndNotWaitedForAtTheEnd)
{
    keyring->setBehaviour(FakeSecretService::Behaviour::silent);
    UserNotices notices;
    const auto clock = std::make_shared<ManualScheduler>();
    TokenStore store(optionsFor(notices, clock));

    std::optional<std::optional<AuthManagerToken>> answer;
    store.loadToken([&](std::optional<AuthManagerToken> token) { answer = std::move(token); });
    ASSERT_TRUE(waitUntil([&] { return keyring->heldCount() > 0; })) << "the keyring was never asked";
    clock->advance(4.9);
    EXPECT_FALSE(answer);
    clock->advance(0.1);
    ASSERT_TRUE(answer);
    EXPECT_FALSE(*answer);
    ASSERT_TRUE(runPostedEvents());
    EXPECT_EQ(notices.takePending(), QStringList{L10n::keychainTokenNotRead(L10n::keychainNoAnswer())});

    // A save queued behind the unanswered load cannot land: the end of the
    // application does not sit out its limit for it.
    store.saveToken(sampleToken());
    QElapsedTimer waiting;
    waiting.start();
    EXPECT_FALSE(TokenStore::waitForPendingChanges(std::chrono::seconds(60)));
    EXPECT_LT(waiting.elapsed(), 10000);
}

} // namespace
