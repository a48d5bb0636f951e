#include "AuthManager.h"

#include "AuthSettings.h"
#include "Infrastructures/Http/HttpError.h"
#include "Infrastructures/Http/HttpSession.h"
#include "Infrastructures/Logger.h"
#include "Infrastructures/MainThread.h"
#include "Infrastructures/ServiceHosts.h"
#include "TokenJson.h"
#include "TokenStore.h"

#include <QPointer>

namespace {

void callAll(const std::vector<AuthManagerCompletion> &completions, const AuthManagerResult &result)
{
    for (const AuthManagerCompletion &completion : completions)
        completion(result);
}

} // namespace

AuthManager::AuthManager(std::unique_ptr<TokenStoreProtocol> tokenStore, QObject *parent)
    : AuthManager(std::move(tokenStore), Options{}, parent)
{
}

AuthManager::AuthManager(std::unique_ptr<TokenStoreProtocol> tokenStore, Options options, QObject *parent)
    : QObject(parent)
    , m_options(options)
    , m_tokenStore(std::move(tokenStore))
    , m_session(HttpSession::create())
{
    m_tokenStore->loadToken([guarded = QPointer<AuthManager>(this)](std::optional<AuthManagerToken> token) {
        if (guarded)
            guarded->finishLoadingStoredToken(std::move(token));
    });
    LOG_DEBUG(QString());
}

void AuthManager::finishLoadingStoredToken(std::optional<AuthManagerToken> token)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_loadingStoredToken) {
            LOG_DEBUG(QStringLiteral("The stored token came after a sign-in or logout; it is dropped."));
            return;
        }
        m_currentToken = std::move(token);
        m_loadingStoredToken = false;
    }
    emit storedTokenLoaded();
}

bool AuthManager::isLoadingStoredToken() const
{
    std::lock_guard lock(m_mutex);
    return m_loadingStoredToken;
}

void AuthManager::whenStoredTokenLoaded(QObject *context, std::function<void()> action)
{
    if (!isLoadingStoredToken()) {
        action();
        return;
    }
    connect(this, &AuthManager::storedTokenLoaded, context, std::move(action), Qt::SingleShotConnection);
}

AuthManager::~AuthManager() = default;

AuthManager &AuthManager::shared()
{
    // Never deleted, so the reference stays valid until the process ends and no destructor runs
    // during static teardown.
    static AuthManager *instance = new AuthManager(std::make_unique<TokenStore>());
    return *instance;
}

QUrl AuthManager::authWebUrl()
{
    std::lock_guard lock(m_mutex);
    // Built once and kept: a later change of the host or client id setting does not reach this
    // instance.
    if (!m_authWebUrl) {
        QUrl url = ServiceHosts::url(ServiceHosts::serviceOAuthKey, QStringLiteral("/oauth2/authorize"));
        url.setQuery(QStringLiteral("response_type=code&client_id=")
                     + QString::fromLatin1(QUrl::toPercentEncoding(AuthSettings::clientId())));
        m_authWebUrl = url;
    }
    return *m_authWebUrl;
}

QUrl AuthManager::refreshTokenApiUrl()
{
    std::lock_guard lock(m_mutex);
    if (!m_refreshTokenApiUrl)
        m_refreshTokenApiUrl = ServiceHosts::url(ServiceHosts::makerWebKey, QStringLiteral("/api/v1/refresh-token"));
    return *m_refreshTokenApiUrl;
}

std::optional<AuthManagerToken> AuthManager::currentToken() const
{
    std::lock_guard lock(m_mutex);
    return m_currentToken;
}

void AuthManager::extractCallbackResponseAndSaveToken(const QString &response, const AuthManagerCompletion &completion)
{
    const std::optional<AuthManagerToken> token = TokenResponse::decode(response.toUtf8());
    if (!token) {
        completion(AuthManagerError::internal);
        return;
    }
    LOG_DEBUG(QStringLiteral("Decoded the token answer of the sign-in callback."));
    bool endsTheWaitForTheStoredToken = false;
    {
        std::lock_guard lock(m_mutex);
        m_currentToken = token;
        ++m_signInGeneration;
        endsTheWaitForTheStoredToken = std::exchange(m_loadingStoredToken, false);
    }
    m_tokenStore->saveToken(*token);
    if (endsTheWaitForTheStoredToken)
        emit storedTokenLoaded();
    completion(*token);
}

void AuthManager::refreshToken(AuthManagerCompletion completion)
{
    std::unique_lock lock(m_mutex);
    if (!m_currentToken) {
        lock.unlock();
        completion(AuthManagerError::noRefreshToken);
        return;
    }
    // Counted before the push: 0 means this caller has to send the request, 1 or more means one is
    // already on its way and its answer will serve this completion too.
    const size_t pending = m_refreshTokenCompletions.size();
    m_refreshTokenCompletions.push_back(std::move(completion));
    LOG_DEBUG(pendingDescription());
    if (pending != 0) {
        LOG_DEBUG(QStringLiteral("Skipped the refresh token request since it has already requested."));
        return;
    }
    // Read together with the refresh token under one lock, so the number belongs to the sign-in
    // whose token is sent.
    const uint64_t generation = m_signInGeneration;
    const QString refreshToken = m_currentToken->refreshToken;
    lock.unlock();

    // The HTTP session lives on the main thread.
    if (MainThread::isCurrent()) {
        startRefreshRequest(generation, refreshToken);
        return;
    }
    // With `this` as the context object, Qt runs the call on the manager's thread and drops it if
    // the manager is destroyed first.
    QMetaObject::invokeMethod(this, [this, generation, refreshToken] {
        startRefreshRequest(generation, refreshToken);
    }, Qt::QueuedConnection);
}

void AuthManager::startRefreshRequest(uint64_t signInGeneration, const QString &refreshToken)
{
    // Form-encoded: a refresh token holding "+", "&" or "=" must reach the
    // server unaltered.
    HttpHeaders headers;
    headers.set("Content-Type", "application/x-www-form-urlencoded");
    HttpRequest request = HttpRequest::post(refreshTokenApiUrl(), "refresh_token=" + QUrl::toPercentEncoding(refreshToken),
                                            headers);
    request.timeoutInterval = std::chrono::duration<double>(m_options.refreshTimeout).count();
    LOG_DEBUG(QStringLiteral("Requesting a token refresh: POST %1").arg(request.url.toString()));

    // The answer may arrive after the manager is gone; the guarded pointer is then null and the
    // answer is ignored.
    QPointer<AuthManager> guarded(this);
    m_session->request(std::move(request))->onComplete([guarded, signInGeneration](const HttpCompletion &completion) {
        if (guarded)
            guarded->finishRefresh(signInGeneration, completion.error, completion.text());
    });
}

void AuthManager::finishRefresh(uint64_t signInGeneration, const ErrorPtr &error, const QString &text)
{
    std::vector<AuthManagerCompletion> completions;
    std::optional<AuthManagerResult> result;
    // Notes the store work to do once the lock is released. Every branch below also has to set
    // `result`, which is dereferenced at the end.
    enum class StoreChange { none, save, remove } storeChange = StoreChange::none;
    {
        std::lock_guard lock(m_mutex);
        // Emptying the queue under the lock ends this round: a completion that calls refreshToken
        // again finds 0 pending and starts a new request.
        completions = std::exchange(m_refreshTokenCompletions, {});
        // Checked before the error, so a late refusal cannot clear a newer token. For example, a
        // refresh sent at generation 3 is followed by a logout, which makes it 4; the answer still
        // carries 3 and is dropped.
        if (signInGeneration != m_signInGeneration) {
            LOG_DEBUG(QStringLiteral("The sign-in changed while the token was being refreshed; its answer is dropped."));
            result = m_currentToken ? AuthManagerResult(*m_currentToken) : AuthManagerResult(AuthManagerError::noRefreshToken);
        } else if (error) {
            LOG_ERROR(QStringLiteral("Failed to refresh token: %1").arg(error->description()));
            if (isNetworkError(error)) {
                LOG_DEBUG(QStringLiteral("Failed to refresh token, but skip to clear token since it's by network error."));
            } else if (isRefusedByServer(error)) {
                LOG_DEBUG(QStringLiteral("Failed to refresh token, so clearing the token since it's possibly unusable one."));
                m_currentToken.reset();
                storeChange = StoreChange::remove;
            } else {
                LOG_DEBUG(QStringLiteral("Failed to refresh token, but skip to clear token since the server did not refuse it."));
            }
            result = AuthManagerError::refreshTokenFailed;
        } else {
            LOG_DEBUG(QStringLiteral("Refresh token successfully completed."));
            if (const std::optional<AuthManagerToken> token = TokenResponse::decode(text.toUtf8())) {
                m_currentToken = token;
                storeChange = StoreChange::save;
                result = *token;
            } else {
                LOG_ERROR(QStringLiteral("The answer of the token refresh is not a token."));
                result = AuthManagerError::internal;
            }
        }
        LOG_DEBUG(pendingDescription());
    }
    // std::get cannot throw here, since `save` is set only where `result` receives the token.
    if (storeChange == StoreChange::save)
        m_tokenStore->saveToken(std::get<AuthManagerToken>(*result));
    else if (storeChange == StoreChange::remove)
        m_tokenStore->deleteToken();
    callAll(completions, *result);
}

void AuthManager::logout()
{
    bool endsTheWaitForTheStoredToken = false;
    {
        std::lock_guard lock(m_mutex);
        m_currentToken.reset();
        ++m_signInGeneration;
        endsTheWaitForTheStoredToken = std::exchange(m_loadingStoredToken, false);
    }
    m_tokenStore->deleteToken();
    if (endsTheWaitForTheStoredToken)
        emit storedTokenLoaded();
}

void AuthManager::injectExpiredAccessToken()
{
    std::optional<AuthManagerToken> token;
    {
        std::lock_guard lock(m_mutex);
        if (!m_currentToken)
            return;
        // Only the access token is replaced. The refresh token and the generation stay, so a
        // refresh can still fetch a working token, and one already in flight still counts.
        m_currentToken->accessToken = AuthSettings::debugExpiredAccessToken();
        token = m_currentToken;
    }
    m_tokenStore->saveToken(*token);
}

bool AuthManager::isNetworkError(const ErrorPtr &error)
{
    const ErrorPtr systemError = sessionTaskSystemError(error);
    return systemError && systemError->domain() == QLatin1String(UrlError::domain);
}

bool AuthManager::isRefusedByServer(const ErrorPtr &error)
{
    const auto *httpError = errorAs<HttpError>(error);
    if (!httpError || httpError->kind() != HttpError::Kind::responseValidationFailed)
        return false;
    const std::optional<int> status = httpError->unacceptableStatus();
    // An empty optional equals neither number, so a failure without a status is not taken for a
    // refusal.
    return status == 400 || status == 401;
}

QString AuthManager::pendingDescription() const
{
    // Reads the queue without locking: callers must already hold m_mutex, and taking it again here
    // would deadlock.
    return QStringLiteral("refreshTokenCompletions: %1").arg(m_refreshTokenCompletions.size());
}
