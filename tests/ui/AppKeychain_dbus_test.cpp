// Launching the application while the keyring daemon on the session bus is
// broken: the real account manager and token store against a Secret Service
// of this test's own that refuses every call, or never answers one.

#include "ScriptedApplication.h"

#include "EventLoopWait.h"
#include "FakeSecretService.h"
#include "ManualScheduler.h"

#include "Controllers/MainWindowController/CommentTableModel.h"
#include "Controllers/MainWindowController/MainViewController.h"
#include "Infrastructures/UserNotices.h"
#include "L10n.h"
#include "Managers/AuthManager/AuthManager.h"
#include "Managers/AuthManager/TokenStore.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace {

const QString signInAnswer = QStringLiteral(
    R"({"access_token":"access-1","token_type":"Bearer","expires_in":3600,"scope":"openid","refresh_token":"refresh-1"})");

// The system rows the window shows, top to bottom.
QStringList systemRows(const MainViewController *view)
{
    QStringList rows;
    const CommentTableModel *model = view->tableModel();
    for (int row = 0; row < model->rowCount(); ++row) {
        if (const std::optional<Message> message = model->message(row); message && message->system())
            rows << message->system()->message;
    }
    return rows;
}

TEST(AppKeychainTest, ABrokenKeyringNeitherHoldsTheWindowNorKeepsTheUserInTheDark)
{
    const struct {
        const char *name;
        FakeSecretService::Behaviour behaviour;
        QString notice;
    } cases[] = {
        // Refusing first: a silent keyring leaves calls behind it.
        {"refusing", FakeSecretService::Behaviour::refuse,
         L10n::keychainTokenNotRead(QStringLiteral("The keyring is broken"))},
        {"silent", FakeSecretService::Behaviour::silent, L10n::keychainTokenNotRead(L10n::keychainNoAnswer())},
    };
    FakeSecretService keyring(FakeSecretService::Behaviour::refuse);
    ASSERT_TRUE(keyring.registerService());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        keyring.setBehaviour(c.behaviour);
        UserNotices notices;
        const auto clock = std::make_shared<ManualScheduler>();
        TokenStore::Options store;
        store.serviceName = QStringLiteral("jp.mivolta.Mivolta.test.launch.token");
        store.scheduler = clock;
        store.notices = &notices;

        QElapsedTimer sinceLaunch;
        sinceLaunch.start();
        AuthManager account(std::make_unique<TokenStore>(store));
        ScriptedApplication application({}, ScriptedApplication::Defaults::registeredByTest, {}, {&account, &notices});
        application.launch();
        ASSERT_EQ(application.windowCount(), 1u);
        EXPECT_TRUE(application.window(0)->frame()->isVisible());
        EXPECT_LT(sinceLaunch.elapsed(), 1000) << "the window waited for the keyring";

        if (c.behaviour == FakeSecretService::Behaviour::silent) {
            ASSERT_TRUE(waitUntil([&] { return keyring.heldCount() > 0; })) << "the token was never asked for";
            EXPECT_TRUE(account.isLoadingStoredToken());
            EXPECT_EQ(systemRows(application.view(0)), QStringList()) << "told before the wait was over";
            clock->advance(4.9);
            EXPECT_TRUE(account.isLoadingStoredToken()) << "gave up on the keyring too soon";
            clock->advance(0.1);
        }
        ASSERT_TRUE(waitUntil([&] { return !account.isLoadingStoredToken(); }));
        EXPECT_FALSE(account.currentToken());
        ASSERT_TRUE(waitUntil([&] { return !systemRows(application.view(0)).isEmpty(); }));
        EXPECT_EQ(systemRows(application.view(0)), QStringList{c.notice});

        // The sign-in window hands over a sign-in: it is used, though the
        // keyring cannot keep it, and the user is not told a second time.
        std::optional<AuthManagerResult> signIn;
        account.extractCallbackResponseAndSaveToken(signInAnswer, [&](const AuthManagerResult &result) { signIn = result; });
        ASSERT_TRUE(signIn && std::holds_alternative<AuthManagerToken>(*signIn));
        ASSERT_TRUE(account.currentToken());
        EXPECT_EQ(account.currentToken()->accessToken, QStringLiteral("access-1"));
        if (c.behaviour == FakeSecretService::Behaviour::refuse) {
            ASSERT_TRUE(waitUntil([&] {
                return application.log.contains(Logger::Level::error, QStringLiteral("Failed to save the token to keychain."));
            }));
        }
        ScriptedMainWindows::settle();
        EXPECT_EQ(systemRows(application.view(0)), QStringList{c.notice});
    }
}

} // namespace
