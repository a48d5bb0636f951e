// The token store against a real Secret Service: a gnome-keyring daemon on the
// private session bus that dbus-run-session gives this test.

#include "LogCapture.h"
#include "PrivateSecretService.h"
#include "KeychainChecks.h"
#include "Infrastructures/UserNotices.h"
#include "L10n.h"
#include "Managers/AuthManager/TokenJson.h"
#include "Managers/AuthManager/TokenStore.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>
#include <qt6keychain/keychain.h>

namespace {

// Without an argument the token has no id token, which is the case that is stored with five keys
// instead of six.
AuthManagerToken sampleToken(std::optional<QString> idToken = std::nullopt)
{
    return {QStringLiteral("access-1"), QStringLiteral("Bearer"), 3600, QStringLiteral("openid offline_access"),
            QStringLiteral("refresh-1"), std::move(idToken)};
}

// The secret as the keychain holds it, read without the store's decoding.
std::optional<QString> rawSecret(const QString &service)
{
    QKeychain::ReadPasswordJob job(service);
    // The job lives on the stack, so it must not delete itself when it finishes, as keychain jobs
    // do by default.
    job.setAutoDelete(false);
    // With the fallback off, a secret can come only from the keychain and not from a plain
    // settings file.
    job.setInsecureFallback(false);
    job.setKey(QStringLiteral("token"));
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
    // A missing item is an error too, so it gives the same empty result as a keychain that fails.
    if (job.error() != QKeychain::NoError)
        return std::nullopt;
    return job.textData();
}

// A failed ASSERT leaves only this function: the test is marked as failed, but its body goes on.
void writeRawSecret(const QString &service, const QString &secret)
{
    QKeychain::WritePasswordJob job(service);
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    // Service and key have to be the ones the store uses, or it would not find this item and the
    // decoding tests would pass for the wrong reason.
    job.setKey(QStringLiteral("token"));
    job.setTextData(secret);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
    ASSERT_EQ(job.error(), QKeychain::NoError) << job.errorString().toStdString();
}

class TokenStoreKeychainTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        secrets = PrivateSecretService::start();
        ASSERT_TRUE(secrets) << "no Secret Service on the private bus";
    }

    static void TearDownTestSuite() { secrets.reset(); }

    void SetUp() override
    {
        // A service name of its own per test: no test sees another's item.
        serviceName = QStringLiteral("jp.mivolta.Mivolta.test.%1.token")
                          .arg(QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        store = std::make_unique<TokenStore>(serviceName);
    }

    // One daemon serves the whole suite, so items and a locked keyring outlast the test that made
    // them.
    static inline std::unique_ptr<PrivateSecretService> secrets;
    QString serviceName;
    std::unique_ptr<TokenStore> store;
};

TEST_F(TokenStoreKeychainTest, ServiceNameIsTheApplicationIdWithTokenSuffix)
{
    EXPECT_EQ(TokenStore::defaultServiceName(), QStringLiteral("jp.mivolta.Mivolta.token"));
}

TEST_F(TokenStoreKeychainTest, NothingStoredLoadsNothing)
{
    EXPECT_FALSE(loadedToken(*store));
}

TEST_F(TokenStoreKeychainTest, SavedTokenWithoutIdTokenIsAFiveKeyRecordAndLoadsBack)
{
    store->saveToken(sampleToken());

    // Nothing waits for the save first: the read relies on keychain jobs being carried out in the
    // order they were started.
    const std::optional<QString> secret = rawSecret(serviceName);
    ASSERT_TRUE(secret);
    const QJsonObject record = QJsonDocument::fromJson(secret->toUtf8()).object();
    // QJsonObject gives its keys sorted, hence the alphabetical list. An absent id token has to
    // leave its key out, not store a null.
    EXPECT_EQ(record.keys(), (QStringList{"accessToken", "expiresIn", "refreshToken", "scope", "tokenType"}));
    // A store of its own, so the token has to come from the keychain and not from anything the
    // first store remembers.
    TokenStore anotherStore(serviceName);
    EXPECT_EQ(loadedToken(anotherStore), sampleToken());
}

TEST_F(TokenStoreKeychainTest, SavingTwiceKeepsOneItemWithTheSecondRecord)
{
    store->saveToken(sampleToken());
    // Differs from the first token in two fields, so a leftover of the first record cannot pass
    // for the second.
    AuthManagerToken second = sampleToken(QStringLiteral("id-2"));
    second.accessToken = QStringLiteral("access-2");
    store->saveToken(second);

    EXPECT_EQ(loadedToken(*store), second);
    store->deleteToken();
    EXPECT_FALSE(loadedToken(*store)) << "a second item survived the deletion";
}

TEST_F(TokenStoreKeychainTest, DeletingRemovesTheItemAndDeletingAgainIsHarmless)
{
    store->saveToken(sampleToken());
    store->deleteToken();
    EXPECT_FALSE(loadedToken(*store));
    store->deleteToken();
    EXPECT_FALSE(loadedToken(*store));
}

TEST_F(TokenStoreKeychainTest, RecordThatDoesNotDecodeLoadsNothing)
{
    // Starts from a valid record and spoils one value: expiresIn turns from the number 3600 into
    // the text "3600". The decoder has to refuse the wrong type and not convert it.
    QJsonObject record = QJsonDocument::fromJson(StoredToken::encode(sampleToken())).object();
    record.insert(QStringLiteral("expiresIn"), QStringLiteral("3600"));
    writeRawSecret(serviceName, QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact)));
    EXPECT_FALSE(loadedToken(*store));

    writeRawSecret(serviceName, QStringLiteral("not json"));
    EXPECT_FALSE(loadedToken(*store));
}

// What the Secret Service holds, asked by another program while this one runs
// no event loop: the state the keychain is left in when the application ends.
std::optional<QString> secretSeenFromOutside(const QString &service)
{
    QProcess lookup;
    // The keychain library files an item under the attributes server and user, which hold the
    // service name and the key.
    lookup.start(QStringLiteral("secret-tool"), {QStringLiteral("lookup"), QStringLiteral("server"), service,
                                                 QStringLiteral("user"), QStringLiteral("token")});
    // A lookup tool that cannot be started gives the same empty result as a missing item. An empty
    // result therefore means something only after the same lookup has found the item, as in the
    // test below.
    if (!lookup.waitForFinished(5000) || lookup.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(lookup.readAllStandardOutput());
}

TEST_F(TokenStoreKeychainTest, ChangesStartedJustBeforeQuittingLandWhenWaitedFor)
{
    store->saveToken(sampleToken());
    // No event loop runs in this test body, so the wait itself has to carry the change through to
    // the keychain.
    ASSERT_TRUE(TokenStore::waitForPendingChanges(std::chrono::seconds(5)));
    EXPECT_EQ(secretSeenFromOutside(serviceName), QString::fromUtf8(StoredToken::encode(sampleToken())));

    store->deleteToken();
    ASSERT_TRUE(TokenStore::waitForPendingChanges(std::chrono::seconds(5)));
    EXPECT_FALSE(secretSeenFromOutside(serviceName));
    // With no time to wait at all, true can only mean that no change is pending.
    EXPECT_TRUE(TokenStore::waitForPendingChanges(std::chrono::milliseconds(0))) << "nothing left to wait for";
}

// Runs last in this file: it locks the keyring for good.
TEST_F(TokenStoreKeychainTest, LockedKeychainLoadsNothingAndReportsTheFailedSave)
{
    store->saveToken(sampleToken());
    QDBusMessage lock = QDBusMessage::createMethodCall(QString::fromLatin1(PrivateSecretService::busName), QStringLiteral("/org/freedesktop/secrets"),
                                                       QStringLiteral("org.freedesktop.Secret.Service"),
                                                       QStringLiteral("Lock"));
    // Lock expects an array of object paths, and the typed list gives the argument that D-Bus
    // signature.
    lock << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath("/org/freedesktop/secrets/collection/login")});
    const QDBusMessage reply = QDBusConnection::sessionBus().call(lock);
    ASSERT_NE(reply.type(), QDBusMessage::ErrorMessage) << reply.errorMessage().toStdString();

    // Created after the keyring is locked, so the log and the notices hold only what the locked
    // store causes.
    LogCapture log;
    UserNotices notices;
    TokenStore::Options options;
    options.serviceName = serviceName;
    options.notices = &notices;
    TokenStore lockedStore(options);

    EXPECT_FALSE(loadedToken(lockedStore));
    lockedStore.saveToken(sampleToken());
    EXPECT_FALSE(loadedToken(lockedStore)) << "a locked keychain must not hand out the token";
    // A second save that fails like the first, so that the single notice checked below proves
    // something.
    lockedStore.saveToken(sampleToken());

    // A locked item reads as a missing one (the Secret Service hides it), so
    // the failure the user gets to see is the one of saving, once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return log.contains(Logger::Level::error, QStringLiteral("Failed to save the token to keychain.")); }, 5000));
    // Both saves have to be over before the notices are counted, or a second notice could still be
    // on its way.
    ASSERT_TRUE(TokenStore::waitForPendingChanges(std::chrono::seconds(10)));
    const QStringList told = notices.takePending();
    ASSERT_EQ(told.size(), 1) << told.join('|').toStdString();
    // The reason comes from the keychain, so the check is for the kind of notice with some reason,
    // not for an exact text.
    EXPECT_TRUE(tellsWithAReason(told[0], &L10n::keychainTokenNotKept)) << told[0].toStdString();
    // The failures are logged, but no record may carry the access or refresh token of the sample.
    for (const Logger::Record &record : log.records()) {
        EXPECT_FALSE(record.message.contains(QStringLiteral("access-1"))) << record.message.toStdString();
        EXPECT_FALSE(record.message.contains(QStringLiteral("refresh-1"))) << record.message.toStdString();
    }
}

} // namespace
