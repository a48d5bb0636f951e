/*
 * Checks how login tokens are stored and read, and how the login callback and its settings are
 * handled. StoredToken writes a token as compact JSON and reads it back, while TokenResponse reads
 * the service's answer, in snake case or camel case, into the same AuthManagerToken. The callback
 * and settings tests write to the shared UserDefaults and remove their key at the end, since a
 * value left behind would reach later tests in the same process.
 */
#include "Infrastructures/ServiceHosts.h"
#include "Infrastructures/UserDefaults.h"
#include "Managers/AuthManager/AuthCallback.h"
#include "Managers/AuthManager/AuthSettings.h"
#include "Managers/AuthManager/TokenJson.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

// The values hold characters with a meaning in URLs or base64 (+, /, =, &), so a codec that
// escaped them on one side only would break the round trip.
AuthManagerToken sampleToken(std::optional<QString> idToken)
{
    return {QStringLiteral("a+b/c="), QStringLiteral("Bearer"), 3600, QStringLiteral("openid offline_access"),
            QStringLiteral("r&t=1"), std::move(idToken)};
}

TEST(StoredTokenTest, RoundTripsWithAndWithoutIdToken)
{
    for (const std::optional<QString> &idToken : {std::optional<QString>(), std::optional<QString>(QStringLiteral("id.jwt"))}) {
        const AuthManagerToken token = sampleToken(idToken);
        const QByteArray json = StoredToken::encode(token);
        EXPECT_EQ(StoredToken::decode(json), token) << json.toStdString();
        EXPECT_FALSE(json.contains('\n')) << "the record is compact text";

        const QJsonObject object = QJsonDocument::fromJson(json).object();
        // An absent id token leaves its key out instead of writing null, though null is accepted
        // on reading, as the next test shows.
        EXPECT_EQ(object.contains(QStringLiteral("idToken")), idToken.has_value());
        EXPECT_EQ(object.size(), idToken ? 6 : 5);
        // isDouble holds for JSON numbers of either kind, so this pins that the lifetime is
        // written as a number; decode refuses it as a string.
        EXPECT_TRUE(object.value(QStringLiteral("expiresIn")).isDouble());
    }
}

// One row of a decode table: name is printed when the row fails, and decodes says whether a value
// must come out, not which one.
struct DecodeCase {
    const char *name;
    const char *json;
    bool decodes;
};

TEST(StoredTokenTest, DecodesOnlyCompleteRecords)
{
    // Unknown keys are ignored and a null id token is accepted, but a missing required key or a
    // wrong type refuses the whole record. 1.5 is a JSON number and still fails, because the
    // lifetime must be whole. Snake-case keys belong to the service's answer, so here they leave
    // the required keys missing.
    const DecodeCase cases[] = {
        {"all six", R"({"accessToken":"a","tokenType":"t","expiresIn":1,"scope":"s","refreshToken":"r","idToken":"i"})", true},
        {"idToken null", R"({"accessToken":"a","tokenType":"t","expiresIn":1,"scope":"s","refreshToken":"r","idToken":null})", true},
        {"unknown key", R"({"accessToken":"a","tokenType":"t","expiresIn":1,"scope":"s","refreshToken":"r","x":[1]})", true},
        {"expiresIn string", R"({"accessToken":"a","tokenType":"t","expiresIn":"1","scope":"s","refreshToken":"r"})", false},
        {"expiresIn fraction", R"({"accessToken":"a","tokenType":"t","expiresIn":1.5,"scope":"s","refreshToken":"r"})", false},
        {"no refreshToken", R"({"accessToken":"a","tokenType":"t","expiresIn":1,"scope":"s"})", false},
        {"idToken number", R"({"accessToken":"a","tokenType":"t","expiresIn":1,"scope":"s","refreshToken":"r","idToken":5})", false},
        {"snake-case keys", R"({"access_token":"a","token_type":"t","expires_in":1,"scope":"s","refresh_token":"r"})", false},
        {"array", R"([1,2])", false},
        {"truncated", R"({"accessToken":"a","tok)", false},
        {"empty", "", false},
    };
    for (const DecodeCase &c : cases)
        EXPECT_EQ(StoredToken::decode(c.json).has_value(), c.decodes) << c.name;
}

TEST(TokenResponseTest, DecodesSnakeCaseAndCamelCaseAnswers)
{
    const auto token = TokenResponse::decode(
        R"({"access_token":"a","token_type":"Bearer","expires_in":3600,"scope":"openid","refresh_token":"r","id_token":"i","extra":1})");
    ASSERT_TRUE(token);
    // The six values differ from each other, so a key read into the wrong field would show.
    EXPECT_EQ(*token, (AuthManagerToken{"a", "Bearer", 3600, "openid", "r", QStringLiteral("i")}));

    const auto camel = TokenResponse::decode(
        R"({"accessToken":"a","tokenType":"Bearer","expiresIn":3600,"scope":"openid","refreshToken":"r"})");
    ASSERT_TRUE(camel);
    EXPECT_FALSE(camel->idToken);
}

TEST(TokenResponseTest, RefusesAnswersWithoutTheRequiredFields)
{
    // Only the id token may be missing or null; a null refresh token refuses the answer just as a
    // missing one does.
    const DecodeCase cases[] = {
        {"id_token missing", R"({"access_token":"a","token_type":"t","expires_in":1,"scope":"s","refresh_token":"r"})", true},
        {"id_token null", R"({"access_token":"a","token_type":"t","expires_in":1,"scope":"s","refresh_token":"r","id_token":null})", true},
        {"no refresh_token", R"({"access_token":"a","token_type":"t","expires_in":1,"scope":"s"})", false},
        {"refresh_token null", R"({"access_token":"a","token_type":"t","expires_in":1,"scope":"s","refresh_token":null})", false},
        {"expires_in string", R"({"access_token":"a","token_type":"t","expires_in":"1","scope":"s","refresh_token":"r"})", false},
        {"not json", "<html>502 Bad Gateway</html>", false},
        {"json string", R"("token")", false},
    };
    for (const DecodeCase &c : cases)
        EXPECT_EQ(TokenResponse::decode(c.json).has_value(), c.decodes) << c.name;
}

TEST(AuthCallbackTest, ResponseIsTheFirstResponseItemWithAValue)
{
    struct Case {
        const char *url;
        std::optional<QString> response;
    };
    // An item without an equals sign is passed over, so "?response&response=second" gives second.
    // Percent sequences are decoded but a plus stays a plus: a+b%2Bc%26d gives a+b+c&d, and the
    // decoded & does not split the value. The name must match in full, so responses=1 gives
    // nothing.
    const Case cases[] = {
        {"mivolta:?response=%7B%22a%22%3A1%7D", QStringLiteral(R"({"a":1})")},
        {"mivolta:?response&response=second", QStringLiteral("second")},
        {"mivolta:?other=1&response=x&response=y", QStringLiteral("x")},
        {"mivolta:?response=", QStringLiteral("")},
        {"mivolta:?response=a+b%2Bc%26d", QStringLiteral("a+b+c&d")},
        {"mivolta:?response=%E3%81%82", QStringLiteral("\u3042")},
        {"mivolta:", std::nullopt},
        {"mivolta:?", std::nullopt},
        {"mivolta:?responses=1", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AuthCallback::responseValue(QUrl(QString::fromLatin1(c.url))), c.response) << c.url;
}

TEST(AuthCallbackTest, OnlyTheCallbackHostsOriginIsTrusted)
{
    UserDefaults::standard().setValue(ServiceHosts::makerCallbackKey, QStringLiteral("https://cb.example.jp"));
    struct Case {
        const char *source;
        bool trusted;
    };
    // Scheme, host and port must all match. Host case is ignored and port 443 equals the https
    // default, while http, port 8443, a longer host name and the origin appearing only in the
    // query are refused.
    const Case cases[] = {
        {"https://cb.example.jp/oauth/callback?code=1", true},
        {"https://CB.example.jp:443/", true},
        {"http://cb.example.jp/", false},
        {"https://cb.example.jp:8443/", false},
        {"https://evil.example.jp/", false},
        {"https://cb.example.jp.evil.jp/", false},
        {"https://evil.jp/?https://cb.example.jp/", false},
        {"", false},
        {"about:blank", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AuthCallback::isTrustedSource(QUrl(QString::fromLatin1(c.source))), c.trusted) << c.source;
    UserDefaults::standard().removeValue(ServiceHosts::makerCallbackKey);
}

TEST(AuthSettingsTest, BuiltInClientIdAndASyntheticExpiredToken)
{
    // Expects the built-in id, so no earlier test may have left the key set.
    EXPECT_EQ(AuthSettings::clientId(), QStringLiteral("Qm7RvKp2LzW9xTa4"));
    const QString expired = AuthSettings::debugExpiredAccessToken();
    EXPECT_EQ(expired.size(), 600);
    EXPECT_EQ(expired.split(QLatin1Char('.')).size(), 5) << "prefix, id and a three-part web token";

    // A stored id replaces the built-in one at the next call, with no reset in between.
    UserDefaults::standard().setValue(AuthSettings::clientIdKey, QStringLiteral("OtherClient12345"));
    EXPECT_EQ(AuthSettings::clientId(), QStringLiteral("OtherClient12345"));
    UserDefaults::standard().removeValue(AuthSettings::clientIdKey);
}

} // namespace
