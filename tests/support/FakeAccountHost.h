#pragma once

#include "FakeHttpServer.h"
#include "Managers/AuthManager/AuthManagerToken.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

// The account side of the fake service: the authorization page with its
// consent form, the maker's callback that ends the sign-in in the
// application's own scheme, the maker's refresh endpoint, and the bearer
// check of the service's REST endpoints.
//
// Sign-in, as the sign-in window meets it:
//   GET  {oauth}/oauth2/authorize?response_type=code&client_id=ID
//        -> a page with a form; its button (id "consent") posts to
//   POST {oauth}/oauth2/authorize/consent
//        -> 302 to {makerCallback}/oauth/callback?code=C
//   GET  {makerCallback}/oauth/callback?code=C
//        -> 302 to mivolta:?response=<token JSON>
// With setConsentsAtOnce(true) the authorization page redirects at once.
//
// Tokens are "access-N" / "refresh-N"; every issued access token is
// accepted until expireAccessTokens(), and every refresh token is good for
// one refresh unless refreshes are refused.
class FakeAccountHost
{
public:
    FakeAccountHost(FakeHttpServer &oauth, FakeHttpServer &makerWeb, FakeHttpServer &makerCallback);

    // A new token the service accepts, as a sign-in would give it.
    AuthManagerToken issueToken();
    // The token as the callback and the refresh endpoint send it (snake-case keys).
    static QByteArray answerJson(const AuthManagerToken &token);

    // The access tokens issued so far answer 401 from now on.
    void expireAccessTokens();
    // Refresh requests answer 400, as for a sign-in the service revoked.
    void setRefusesRefresh(bool refuses) { m_refusesRefresh = refuses; }
    void setConsentsAtOnce(bool atOnce) { m_consentsAtOnce = atOnce; }

    // The client id the authorization page accepts.
    QString clientId() const { return m_clientId; }

    // The bearer check of a REST request; every token it sees is recorded.
    bool acceptsBearer(const FakeHttpRequest &request);
    // Every bearer token the REST endpoints saw, in order ("" for a request without one).
    QStringList bearerTokens() const { return m_bearerTokens; }
    int refreshCount() const { return m_refreshCount; }
    int signInCount() const { return m_signInCount; }

private:
    FakeHttpResponse authorizePage(const FakeHttpRequest &request);
    FakeHttpResponse consent(const FakeHttpRequest &request);
    FakeHttpResponse callback(const FakeHttpRequest &request);
    FakeHttpResponse refresh(const FakeHttpRequest &request);
    FakeHttpResponse redirectToCallback();

    FakeHttpServer &m_oauth;
    FakeHttpServer &m_makerWeb;
    FakeHttpServer &m_makerCallback;
    QString m_clientId;
    int m_issued = 0;
    QSet<QString> m_validAccessTokens;
    QSet<QString> m_validRefreshTokens;
    QHash<QString, AuthManagerToken> m_codes;
    QStringList m_bearerTokens;
    bool m_refusesRefresh = false;
    bool m_consentsAtOnce = false;
    int m_refreshCount = 0;
    int m_signInCount = 0;
};
