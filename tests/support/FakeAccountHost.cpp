/*
 * Plays the sign-in and token endpoints of an account service on three fake HTTP servers. A
 * consent issues a token and files it under a code; the callback trades that code for the token's
 * JSON, and the refresh endpoint trades a refresh token for a new pair. The endpoints share two
 * sets of valid tokens, which issueToken() fills and which expiry and refresh empty again.
 * acceptsBearer() checks REST requests against the same access tokens, so a test can follow one
 * token from sign-in to use.
 */
#include "FakeAccountHost.h"

#include "Managers/AuthManager/AuthCallback.h"
#include "Managers/AuthManager/AuthSettings.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

namespace {

FakeHttpResponse html(int status, const QByteArray &body)
{
    return FakeHttpResponse::text(status, body, "text/html; charset=utf-8");
}

FakeHttpResponse redirect(const QByteArray &location)
{
    return FakeHttpResponse::status(302).header("Location", location);
}

FakeHttpResponse jsonError(int status, const char *error)
{
    return FakeHttpResponse::json(status, QByteArray(R"({"error":")") + error + R"("})");
}

} // namespace

FakeAccountHost::FakeAccountHost(FakeHttpServer &oauth, FakeHttpServer &makerWeb, FakeHttpServer &makerCallback)
    : m_oauth(oauth), m_makerWeb(makerWeb), m_makerCallback(makerCallback), m_clientId(AuthSettings::clientId())
{
    // The handlers capture this, so the host must outlive the last request these servers answer.
    m_oauth.on("GET", QStringLiteral("/oauth2/authorize")).handle([this](const FakeHttpRequest &r) { return authorizePage(r); });
    m_oauth.on("POST", QStringLiteral("/oauth2/authorize/consent")).handle([this](const FakeHttpRequest &r) { return consent(r); });
    m_makerCallback.on("GET", QStringLiteral("/oauth/callback")).handle([this](const FakeHttpRequest &r) { return callback(r); });
    m_makerWeb.on("POST", QStringLiteral("/api/v1/refresh-token")).handle([this](const FakeHttpRequest &r) { return refresh(r); });
}

AuthManagerToken FakeAccountHost::issueToken()
{
    // One counter numbers all three parts, so the first token holds access-1, refresh-1 and id-1.
    // The lifetime of 3600 is only reported: nothing here ends a token by the clock.
    ++m_issued;
    AuthManagerToken token;
    token.accessToken = QStringLiteral("access-%1").arg(m_issued);
    token.tokenType = QStringLiteral("Bearer");
    token.expiresIn = 3600;
    token.scope = QStringLiteral("openid profile user.authorities.relives.watch");
    token.refreshToken = QStringLiteral("refresh-%1").arg(m_issued);
    token.idToken = QStringLiteral("id-%1").arg(m_issued);
    m_validAccessTokens.insert(token.accessToken);
    m_validRefreshTokens.insert(token.refreshToken);
    return token;
}

QByteArray FakeAccountHost::answerJson(const AuthManagerToken &token)
{
    QJsonObject object{
        {QStringLiteral("access_token"), token.accessToken},
        {QStringLiteral("token_type"), token.tokenType},
        {QStringLiteral("expires_in"), qint64(token.expiresIn)},
        {QStringLiteral("scope"), token.scope},
        {QStringLiteral("refresh_token"), token.refreshToken},
    };
    if (token.idToken)
        object.insert(QStringLiteral("id_token"), *token.idToken);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

void FakeAccountHost::expireAccessTokens()
{
    // Refresh tokens stay valid, so a client that is refused can still refresh its way back in.
    m_validAccessTokens.clear();
}

bool FakeAccountHost::acceptsBearer(const FakeHttpRequest &request)
{
    const QByteArray header = request.header("Authorization");
    // "Bearer " is 7 characters long, so "Bearer access-1" gives "access-1". Another scheme or no
    // header gives an empty token, which is recorded like the others and refused because it was
    // never issued.
    const QString token = header.startsWith("Bearer ") ? QString::fromUtf8(header.mid(7)) : QString();
    m_bearerTokens.append(token);
    return m_validAccessTokens.contains(token);
}

FakeHttpResponse FakeAccountHost::authorizePage(const FakeHttpRequest &request)
{
    if (request.query.queryItemValue(QStringLiteral("response_type")) != QLatin1String("code")
        || request.query.queryItemValue(QStringLiteral("client_id")) != m_clientId)
        return html(400, "<!doctype html><html><body><p>invalid_request</p></body></html>");
    // Comes after the request checks, so a wrong client id or response type is refused in this
    // mode too.
    if (m_consentsAtOnce)
        return redirectToCallback();
    const QByteArray clientId = m_clientId.toHtmlEscaped().toUtf8();
    return html(200, "<!doctype html><html lang=\"ja\"><head><meta charset=\"utf-8\"><title>ログイン</title></head><body>"
                     "<h1>アプリケーション連携</h1><p>Mivolta がアカウントを使うことを許可しますか？</p>"
                     "<form method=\"post\" action=\"/oauth2/authorize/consent\">"
                     "<input type=\"hidden\" name=\"client_id\" value=\"" + clientId + "\">"
                     "<button id=\"consent\" type=\"submit\">許可する</button></form></body></html>");
}

FakeHttpResponse FakeAccountHost::consent(const FakeHttpRequest &request)
{
    const QUrlQuery form(QString::fromUtf8(request.body));
    if (form.queryItemValue(QStringLiteral("client_id")) != m_clientId)
        return html(400, "<!doctype html><html><body><p>invalid_client</p></body></html>");
    return redirectToCallback();
}

FakeHttpResponse FakeAccountHost::redirectToCallback()
{
    const QString code = QStringLiteral("code-%1").arg(m_codes.size() + 1);
    // The token is issued together with the code and is valid from here on, before the callback
    // has handed it out.
    m_codes.insert(code, issueToken());
    return redirect(m_makerCallback.url(QStringLiteral("/oauth/callback?code=") + code).toEncoded());
}

FakeHttpResponse FakeAccountHost::callback(const FakeHttpRequest &request)
{
    const auto found = m_codes.find(request.query.queryItemValue(QStringLiteral("code")));
    if (found == m_codes.end())
        return html(400, "<!doctype html><html><body><p>invalid_grant</p></body></html>");
    // Copied before the erase, which invalidates the iterator. Erasing makes the code good for one
    // use: a second callback with it answers 400.
    const AuthManagerToken token = found.value();
    m_codes.erase(found);
    ++m_signInCount;
    // The JSON is percent-encoded whole, because its quotes, braces and any "&" or "+" would
    // otherwise disturb the query; it begins with "%7B%22".
    return redirect(QByteArray(AuthCallback::scheme) + ":?response="
                    + QUrl::toPercentEncoding(QString::fromUtf8(answerJson(token))));
}

FakeHttpResponse FakeAccountHost::refresh(const FakeHttpRequest &request)
{
    // Counts refused attempts as well.
    ++m_refreshCount;
    const QUrlQuery form(QString::fromUtf8(request.body));
    const QString refreshToken = form.queryItemValue(QStringLiteral("refresh_token"), QUrl::FullyDecoded);
    // remove() both checks and uses up the token, so a repeated refresh with it fails. While
    // refreshes are refused it is not reached, and the token stays usable for later.
    if (m_refusesRefresh || !m_validRefreshTokens.remove(refreshToken))
        return jsonError(400, "invalid_grant");
    return FakeHttpResponse::json(200, answerJson(issueToken()));
}
