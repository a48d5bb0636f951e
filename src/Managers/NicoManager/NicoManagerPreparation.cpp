// The preparation chain of an attempt: program, user, watch-socket address,
// then the watch socket. Each REST answer is applied only while its attempt
// is current; a first HTTP 401 refreshes the token once and repeats.

#include "NicoManager.h"

#include "ConnectionDiagnostics.h"
#include "Infrastructures/Http/HttpError.h"
#include "Infrastructures/Http/HttpSession.h"
#include "Infrastructures/Logger.h"
#include "Infrastructures/ServiceHosts.h"
#include "Managers/AuthManager/AuthManagerProtocol.h"
#include "Models/User.h"
#include "NicoError.h"
#include "Models/UserInfoResponse.h"
#include "Models/WatchProgramsResponse.h"
#include "Models/WsEndpointResponse.h"

#include <QCoreApplication>
#include <QUrlQuery>

namespace {

// Query items sorted by key, each value percent-escaped (the comma too).
QUrl withQuery(QUrl url, QList<std::pair<QString, QString>> items)
{
    // For lv123456789 the program look-up becomes
    // fields=program%2CprogramProvider&nicoliveProgramId=lv123456789. Keys should differ, because
    // std::sort promises no order between equal ones.
    std::sort(items.begin(), items.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QStringList pairs;
    for (const auto &[key, value] : items)
        pairs << QString::fromLatin1(QUrl::toPercentEncoding(key)) + QLatin1Char('=')
                     + QString::fromLatin1(QUrl::toPercentEncoding(value));
    // The pairs are already escaped, so strict mode takes them as encoded text instead of
    // repairing them. An empty list leaves the URL's own query untouched.
    if (!pairs.isEmpty())
        url.setQuery(pairs.join(QLatin1Char('&')), QUrl::StrictMode);
    return url;
}

// Walks from the outer error down through the underlying ones and returns the first unacceptable
// HTTP status. No value means that the failure carried no such status, as when no answer arrived;
// comparing that with 401 is simply false.
std::optional<int> refusedStatus(const ErrorPtr &error)
{
    for (ErrorPtr e = error; e; e = e->underlyingError()) {
        if (const auto *http = errorAs<HttpError>(e)) {
            if (http->unacceptableStatus())
                return http->unacceptableStatus();
        }
    }
    return std::nullopt;
}

Live makeLive(const QString &liveProgramId, const WatchProgramsResponse &answer)
{
    const auto &program = answer.data.program;
    Live live;
    live.liveProgramId = liveProgramId;
    live.title = program.title;
    live.baseTime = program.schedule.vposBaseTime;
    live.openTime = program.schedule.openTime;
    live.beginTime = program.schedule.beginTime;
    // Just the ended status makes a time shift; every other status counts as live. startRecovery()
    // later reads this flag to decide whether a broadcast is being resumed.
    live.isTimeShift = program.schedule.status == WatchProgramsResponse::ProgramStatus::ended;
    live.programProvider = answer.data.programProvider.toProgramProvider();
    return live;
}

// A null pointer stands for success. Callers test it before they take the bytes with std::get,
// which throws if the variant holds the error.
ErrorPtr errorOf(const std::variant<QByteArray, ErrorPtr> &result)
{
    return std::holds_alternative<ErrorPtr>(result) ? std::get<ErrorPtr>(result) : ErrorPtr();
}

} // namespace

// Runs `completion` with the body or an error, but not at all once the attempt has been replaced
// or closed. A caller therefore must not rely on it for clean-up.
void NicoManager::callOAuthEndpoint(const QUrl &url, const Diagnostics &diagnostics, bool allowRefreshToken,
                                    RestCompletion completion)
{
    const std::optional<AuthManagerToken> token = m_authManager->currentToken();
    // Checked before the token is put into a header. On this path the completion runs inside the
    // call itself, not later.
    if (!token || !url.isValid() || !isHttpUrl(url)) {
        completion(NicoError::make(NicoError::Case::internal));
        return;
    }
    HttpHeaders headers;
    headers.set("Authorization", "Bearer " + token->accessToken.toUtf8());
    auto task = m_session->request(HttpRequest::get(url, headers));
    QPointer<NicoManager> weakSelf(this);
    task->onComplete([weakSelf, url, diagnostics, allowRefreshToken, completion](const HttpCompletion &answer) {
        NicoManager *self = weakSelf.data();
        // The completions passed in by the preparation steps hold a plain `this`, so this check
        // also keeps them from running after the manager is gone.
        if (!self || !self->isCurrent(diagnostics))
            return;
        if (!answer.error) {
            LOG_DEBUG(QString::fromUtf8(answer.data));
            completion(answer.data);
            return;
        }
        LOG_ERROR(answer.error->description());
        const QString summary = ConnectionDiagnostics::errorSummary(answer.error);
        diagnostics->log(QStringLiteral("API取得失敗: HTTP=")
                         + (answer.response ? QString::number(answer.response->statusCode) : QStringLiteral("なし"))
                         + QStringLiteral(", error=") + summary);
        // The completion is held back while the token is refreshed, so the step sees one result,
        // that of the repeated call. Any other failure, or a 401 when no refresh is allowed, goes
        // straight to the transport error below.
        if (allowRefreshToken && refusedStatus(answer.error) == 401) {
            self->debugRow(QStringLiteral("Access token is expired, refreshing token..."));
            self->m_authManager->refreshToken([weakSelf, url, diagnostics, completion](const AuthManagerResult &result) {
                // Stays null when the refresh succeeded. A failure is wrapped as a SystemError so
                // that the same logging and summary code can handle it.
                ErrorPtr refreshError;
                if (const auto *error = std::get_if<AuthManagerError>(&result))
                    refreshError = makeError<SystemError>(QStringLiteral("Mivolta.AuthManagerError"), int(*error),
                                                          authManagerErrorName(*error));
                // The refresh result is handled in a later turn of the application's event loop,
                // whichever thread delivers it. The application object is the context here, so the
                // queued call is not tied to the manager's life and weakSelf has to be tested
                // again.
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [weakSelf, url, diagnostics, completion, refreshError] {
                        if (weakSelf)
                            weakSelf->handleRefreshedToken(url, diagnostics, completion, refreshError);
                    },
                    Qt::QueuedConnection);
            });
            return;
        }
        self->debugRow(QStringLiteral("Failed to call OAuth endpoint. (") + summary + QStringLiteral(")"));
        completion(NicoError::transport(answer.error));
    });
}

void NicoManager::handleRefreshedToken(const QUrl &url, const Diagnostics &diagnostics,
                                       const RestCompletion &completion, const ErrorPtr &refreshError)
{
    // The user may have disconnected or switched programs while the refresh was running.
    if (!isCurrent(diagnostics))
        return;
    if (refreshError) {
        LOG_ERROR(refreshError->description());
        debugRow(QStringLiteral("Failed to refresh token. (") + ConnectionDiagnostics::errorSummary(refreshError)
                 + QStringLiteral(")"));
        // The cause is written to the log and the debug row only; the step receives an internal
        // error with no underlying error attached.
        completion(NicoError::make(NicoError::Case::internal));
        return;
    }
    debugRow(QStringLiteral("Completed to refresh token."));
    if (!m_authManager->currentToken()) {
        completion(NicoError::make(NicoError::Case::internal));
        return;
    }
    // The repeated call reads currentToken() again and so sends the token now stored. Passing
    // false ends the cycle: a second 401 becomes a transport error instead of another refresh.
    callOAuthEndpoint(url, diagnostics, false, completion);
}

// One REST step of the chain: its progress line and row, the call, the
// decoding of the answer, and on any failure the step's failure line, row and
// error record before the preparation fails. `next` gets the decoded answer.
template <typename Answer>
void NicoManager::requestPreparationStep(const PreparationStep &step, const QUrl &url, const Diagnostics &diagnostics,
                                         std::function<void(const Answer &answer)> next)
{
    diagnostics->log(QStringLiteral("接続準備: ") + step.lineName + QStringLiteral("を取得"));
    debugRow(QStringLiteral("Requesting ") + step.rowName + QStringLiteral("..."));
    // A transport error, a failed refresh and an answer that cannot be decoded all meet in one
    // `error`, so each is reported the same way. `next` runs only with a decoded answer, which is
    // why the steps contain no error handling of their own.
    callOAuthEndpoint(url, diagnostics, true, [this, step, diagnostics, next](const RestResult &result) {
        std::optional<Answer> answer;
        ErrorPtr error = errorOf(result);
        if (!error) {
            answer = Answer::decode(std::get<QByteArray>(result));
            if (!answer)
                error = NicoError::make(NicoError::Case::internal);
        }
        if (error) {
            const QString summary = ConnectionDiagnostics::errorSummary(error);
            diagnostics->log(QStringLiteral("接続準備失敗: ") + step.lineName + QStringLiteral(" error=") + summary);
            LOG_ERROR(error->description());
            debugRow(QStringLiteral("Failed to request ") + step.rowName + QStringLiteral(". (") + summary
                     + QStringLiteral(")"));
            handlePreparationFailure(error, diagnostics);
            return;
        }
        next(*answer);
    });
}

void NicoManager::requestLiveInfo(const QString &liveProgramId, const NicoConnectContext &context,
                                  const Diagnostics &diagnostics)
{
    const QUrl url = withQuery(ServiceHosts::url(ServiceHosts::serviceApiKey, QStringLiteral("/api/v1/watch/programs")),
                               {{QStringLiteral("nicoliveProgramId"), liveProgramId},
                                {QStringLiteral("fields"), QStringLiteral("program,programProvider")}});
    requestPreparationStep<WatchProgramsResponse>(
        {QStringLiteral("番組情報"), QStringLiteral("live info")}, url, diagnostics,
        [this, liveProgramId, context, diagnostics](const WatchProgramsResponse &answer) {
            handleLiveInfoResponse(liveProgramId, context, diagnostics, answer);
        });
}

void NicoManager::handleLiveInfoResponse(const QString &liveProgramId, const NicoConnectContext &context,
                                         const Diagnostics &diagnostics, const WatchProgramsResponse &answer)
{
    const auto status = answer.data.program.schedule.status;
    // The broadcast ended during the interruption, so the session closes normally instead of
    // reopening the program as a time shift. A time shift opened by hand has m_resumingLive false
    // and passes on.
    if (m_resumingLive && status == WatchProgramsResponse::ProgramStatus::ended) {
        diagnostics->log(QStringLiteral("復旧中止: 番組情報で放送終了を確認"));
        disconnect(NicoDisconnectContext::normal());
        return;
    }
    // Both states mean there is nothing to watch yet. Other states continue, including ended,
    // which makeLive() turns into a time shift.
    if (status == WatchProgramsResponse::ProgramStatus::beforeRelease
        || status == WatchProgramsResponse::ProgramStatus::released) {
        diagnostics->log(QStringLiteral("接続準備中止: 番組が未開始"));
        handlePreparationFailure(NicoError::make(NicoError::Case::notStarted), diagnostics);
        return;
    }
    debugRow(QStringLiteral("Completed to request live info."));
    // The Live value travels through the captures of the next steps and reaches m_live once the
    // socket address is known, so live() stays empty if a step fails.
    requestUserInfo(liveProgramId, context, makeLive(liveProgramId, answer), diagnostics);
}

void NicoManager::requestUserInfo(const QString &liveProgramId, const NicoConnectContext &context, const Live &live,
                                  const Diagnostics &diagnostics)
{
    const QUrl url = ServiceHosts::url(ServiceHosts::serviceOAuthKey, QStringLiteral("/open_id/userinfo"));
    requestPreparationStep<UserInfoResponse>(
        {QStringLiteral("ユーザー情報"), QStringLiteral("user info")}, url, diagnostics,
        [=, this](const UserInfoResponse &answer) {
            debugRow(QStringLiteral("Completed to request user info."));
            // The answer's `sub` becomes the userId that the next request sends; the nickname is
            // carried along for the window.
            requestWebSocketEndpoint(liveProgramId, context, live, User{answer.sub, answer.nickname}, diagnostics);
        });
}

void NicoManager::requestWebSocketEndpoint(const QString &liveProgramId, const NicoConnectContext &context,
                                           const Live &live, const User &user, const Diagnostics &diagnostics)
{
    const QUrl url = withQuery(ServiceHosts::url(ServiceHosts::serviceApiKey, QStringLiteral("/api/v1/wsendpoint")),
                               {{QStringLiteral("nicoliveProgramId"), liveProgramId},
                                {QStringLiteral("userId"), user.userId}});
    requestPreparationStep<WsEndpointResponse>(
        {QStringLiteral("視聴用WS接続先"), QStringLiteral("websocket endpoint")}, url, diagnostics,
        [=, this](const WsEndpointResponse &answer) {
            debugRow(QStringLiteral("Completed to request websocket endpoint."));
            // Set before the delegate is called, so live() already returns the program when the
            // window reacts. From now on an interruption of a live program also makes
            // startRecovery() set m_resumingLive.
            m_live = live;
            if (NicoManagerDelegate *delegate = m_delegate.get())
                delegate->nicoManagerDidPrepareLive(this, user.nickname, live, context);
            debugRow(QStringLiteral("Opening watch socket..."));
            openWatchSocket(answer.data.url, diagnostics, [this, diagnostics](const WebSocketMessageServerData &notice) {
                // closeConnections() empties m_live, and the begin time below is read from it.
                if (!m_live)
                    return;
                debugRow(QStringLiteral("Completed to open watch socket."));
                connectToNdgrServer(notice, m_live->beginTime, diagnostics);
            });
        });
}

void NicoManager::handlePreparationFailure(const ErrorPtr &error, const Diagnostics &diagnostics)
{
    // A manual connect reports its first failure at once; just a reconnect with a retryable error
    // tries again. startRecovery() may still give up: if the tenth attempt fails with the default
    // delays, the counter is 10, the window gets a failure disconnect and
    // nicoManagerDidFailToPrepareLive is not called.
    if (m_currentConnectContext.isReconnect() && ConnectionDiagnostics::isRetryable(error)) {
        startRecovery(NicoReconnectReason::ndgr, QStringLiteral("接続準備中の通信失敗"));
        return;
    }
    logTo(diagnostics, QStringLiteral("復旧・接続中止: 再試行対象外の接続準備失敗"));
    // The state is cleared first, so the window hears of the disconnect before the error, and by
    // then there is no active program.
    disconnect(NicoDisconnectContext::preparationFailure());
    if (NicoManagerDelegate *delegate = m_delegate.get())
        delegate->nicoManagerDidFailToPrepareLive(this, error);
}
