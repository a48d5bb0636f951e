// With no Secret Service to reach (no session bus at all), the account works
// signed out and in memory: nothing crashes, and the user is told once that
// the sign-in cannot be kept.

#include "EventLoopWait.h"
#include "KeychainChecks.h"
#include "LogCapture.h"
#include "Infrastructures/UserNotices.h"
#include "L10n.h"
#include "Managers/AuthManager/AuthManager.h"
#include "Managers/AuthManager/TokenStore.h"

#include <gtest/gtest.h>

namespace {

TEST(TokenStoreWithoutKeychainTest, SignsInInMemoryAndTellsTheUserOnceWhy)
{
    // Set before the first keychain job opens a bus connection.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/mivolta-test-bus");
    LogCapture log;
    UserNotices notices;
    TokenStore::Options store;
    store.serviceName = QStringLiteral("jp.mivolta.Mivolta.test.absent.token");
    store.notices = &notices;

    AuthManager manager(std::make_unique<TokenStore>(store));
    ASSERT_TRUE(waitUntil([&] { return !manager.isLoadingStoredToken(); }));
    EXPECT_FALSE(manager.currentToken());
    const QStringList told = notices.takePending();
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(tellsWithAReason(told[0], &L10n::keychainTokenNotRead)) << told[0].toStdString();

    std::optional<AuthManagerResult> result;
    manager.extractCallbackResponseAndSaveToken(
        QStringLiteral(R"({"access_token":"ACCESS-SECRET","token_type":"Bearer","expires_in":1,"scope":"s","refresh_token":"REFRESH-SECRET"})"),
        [&](const AuthManagerResult &r) { result = r; });
    ASSERT_TRUE(result);
    EXPECT_TRUE(std::holds_alternative<AuthManagerToken>(*result));
    EXPECT_TRUE(manager.currentToken()) << "the token lives on in memory";
    manager.logout();
    EXPECT_FALSE(manager.currentToken());
    ASSERT_TRUE(TokenStore::waitForPendingChanges(std::chrono::seconds(10)));
    EXPECT_TRUE(log.contains(Logger::Level::error, QStringLiteral("Failed to save the token to keychain.")));
    EXPECT_EQ(notices.takePending(), QStringList()) << "told again";

    for (const Logger::Record &record : log.records())
        EXPECT_FALSE(record.message.contains(QLatin1String("SECRET"))) << record.message.toStdString();
}

} // namespace
