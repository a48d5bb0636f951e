// With no Secret Service to reach (no session bus at all), the account works
// signed out and in memory: nothing crashes and the failure is logged.

#include "LogCapture.h"
#include "Managers/AuthManager/AuthManager.h"
#include "Managers/AuthManager/TokenStore.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

TEST(TokenStoreWithoutKeychainTest, SignsInInMemoryAndReportsTheStoreFailures)
{
    // Set before the first keychain job opens a bus connection.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/mivolta-test-bus");
    LogCapture log;

    AuthManager manager(std::make_unique<TokenStore>(QStringLiteral("jp.mivolta.Mivolta.test.absent.token")));
    EXPECT_FALSE(manager.currentToken());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !log.messages(Logger::Level::warning).filter(QStringLiteral("Could not read the token from keychain")).isEmpty(); }, 5000));

    std::optional<AuthManagerResult> result;
    manager.extractCallbackResponseAndSaveToken(
        QStringLiteral(R"({"access_token":"ACCESS-SECRET","token_type":"Bearer","expires_in":1,"scope":"s","refresh_token":"REFRESH-SECRET"})"),
        [&](const AuthManagerResult &r) { result = r; });
    ASSERT_TRUE(result);
    EXPECT_TRUE(std::holds_alternative<AuthManagerToken>(*result));
    EXPECT_TRUE(manager.currentToken()) << "the token lives on in memory";
    EXPECT_TRUE(QTest::qWaitFor([&] { return log.contains(Logger::Level::error, QStringLiteral("Failed to save the token to keychain.")); }, 5000));

    manager.logout();
    EXPECT_FALSE(manager.currentToken());
    for (const Logger::Record &record : log.records())
        EXPECT_FALSE(record.message.contains(QLatin1String("SECRET"))) << record.message.toStdString();
}

} // namespace
