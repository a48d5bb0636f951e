#pragma once

// The account manager: the signed-in user's OAuth token for the whole
// application.
//
//   AuthManager::shared()            the one instance, created on first use
//                                    (on the main thread) with the keychain
//                                    store, which it asks for the stored token
//                                    at once. The answer comes later: the
//                                    first window does not wait for it.
//   isLoadingStoredToken()           true until the stored token has come (or
//                                    the keychain gave up), or a sign-in or
//                                    logout made it moot; meanwhile
//                                    currentToken() is absent but the user is
//                                    not known to be signed out. Any thread.
//   whenStoredTokenLoaded(context, action)
//                                    runs `action` once that is over: at once
//                                    when it is, else later, unless `context`
//                                    is gone by then. Main thread.
//   authWebUrl()                     the service's authorization page
//                                    (ServiceOAuthHost + "/oauth2/authorize?
//                                    response_type=code&client_id=" + the
//                                    OAuthClientId setting); load it into the
//                                    sign-in window.
//   currentToken()                   the token in use, absent when signed out.
//                                    Any thread.
//   extractCallbackResponseAndSaveToken(response, completion)
//                                    takes the token JSON of the sign-in
//                                    callback; on success it becomes the
//                                    current token and is stored. The
//                                    completion runs before the call returns
//                                    with the token or `internal`. Main thread.
//   refreshToken(completion)         asks the maker's refresh endpoint for a
//                                    fresh token. Any thread. Without a token
//                                    the completion gets `noRefreshToken` at
//                                    once on the calling thread; otherwise it
//                                    runs later on the main thread. Callers
//                                    that ask while a refresh is in flight
//                                    share its answer, in the order they asked.
//   logout()                         forgets the token and deletes the stored
//                                    one. Main thread.
//   injectExpiredAccessToken()       debug: puts the DebugExpiredAccessToken
//                                    setting in place of the access token, so
//                                    the next REST call answers 401. Main thread.
//
// A refresh ends in one of these ways:
//   2xx with a token JSON      every waiting caller gets the new token, which
//                              replaces the current one whole and is stored.
//   2xx, not a token JSON      `internal`; the token stays.
//   HTTP 400 or 401            `refreshTokenFailed`; the server refused the
//                              token, so it is cleared and its keychain item
//                              deleted.
//   anything else (5xx, 429, time-out, no network, cancellation)
//                              `refreshTokenFailed`; the token stays.
// A sign-in or logout before the stored token has come wins: the stored token
// is dropped when it comes.
// When the user logs out or signs in again while a refresh is in flight, its
// answer no longer concerns the current sign-in: it changes nothing, and the
// waiting callers get the current token (or `noRefreshToken` when signed out).
//
// Completions are always called outside the manager's lock. No token value,
// token JSON or refresh body is ever logged.

#include "AuthManagerProtocol.h"

#include <QObject>
#include <QUrl>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Infrastructures/AppError.h"

class HttpSession;
class TokenStoreProtocol;

class AuthManager : public QObject, public AuthManagerProtocol
{
    Q_OBJECT
public:
    struct Options {
        // How long the refresh request may go without progress.
        std::chrono::milliseconds refreshTimeout{60000};
    };

    explicit AuthManager(std::unique_ptr<TokenStoreProtocol> tokenStore, QObject *parent = nullptr);
    AuthManager(std::unique_ptr<TokenStoreProtocol> tokenStore, Options options, QObject *parent = nullptr);
    ~AuthManager() override;

    static AuthManager &shared();

    QUrl authWebUrl() override;
    std::optional<AuthManagerToken> currentToken() const override;
    bool isLoadingStoredToken() const override;
    void whenStoredTokenLoaded(QObject *context, std::function<void()> action) override;
    void extractCallbackResponseAndSaveToken(const QString &response, const AuthManagerCompletion &completion) override;
    void refreshToken(AuthManagerCompletion completion) override;
    void logout() override;
    void injectExpiredAccessToken() override;

    // True exactly for a transfer failure whose cause is a URL-loading error
    // (offline, host not found, connection lost, time-out, ...).
    static bool isNetworkError(const ErrorPtr &error);
    // True for an answer by which the server refused the refresh token.
    static bool isRefusedByServer(const ErrorPtr &error);

    QUrl refreshTokenApiUrl();

signals:
    // The wait of isLoadingStoredToken() is over.
    void storedTokenLoaded();

private:
    void finishLoadingStoredToken(std::optional<AuthManagerToken> token);
    void startRefreshRequest(uint64_t signInGeneration, const QString &refreshToken);
    void finishRefresh(uint64_t signInGeneration, const ErrorPtr &error, const QString &text);
    QString pendingDescription() const;

    const Options m_options;
    std::unique_ptr<TokenStoreProtocol> m_tokenStore;
    std::shared_ptr<HttpSession> m_session;

    mutable std::mutex m_mutex;
    std::optional<QUrl> m_authWebUrl;
    std::optional<QUrl> m_refreshTokenApiUrl;
    std::optional<AuthManagerToken> m_currentToken;
    bool m_loadingStoredToken = true;
    // Raised by every sign-in and logout; a refresh answer for an older value
    // concerns a sign-in that is gone.
    uint64_t m_signInGeneration = 0;
    std::vector<AuthManagerCompletion> m_refreshTokenCompletions;
};
