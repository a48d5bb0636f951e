/*
 * Bodies of the session fakes that are too long for their header. The account fake holds one
 * in-memory token that refreshing, logging out and expiring change, and it parks actions while the
 * stored token counts as loading. The recording delegate turns callbacks into short texts in one
 * shared list, so a test can compare both content and order.
 */
#include "FakeNicoSessionParts.h"

#include "Managers/NicoManager/NicoError.h"

#include <QTimer>

AuthManagerToken FakeAuthManager::makeToken(const QString &accessToken)
{
    AuthManagerToken token;
    token.accessToken = accessToken;
    token.tokenType = QStringLiteral("Bearer");
    token.expiresIn = 3600;
    // Derived from the access token, so a test can predict it: makeToken("a") carries "refresh-a".
    token.refreshToken = QStringLiteral("refresh-") + accessToken;
    return token;
}

void FakeAuthManager::finishLoadingStoredToken(std::optional<AuthManagerToken> storedToken)
{
    token = std::move(storedToken);
    loadingStoredToken = false;
    // Token and flag are set first, so an action sees the new token, and one that calls
    // whenStoredTokenLoaded() again runs at once instead of being queued. The exchange empties the
    // member before the loop, which then walks a list nobody else can change.
    for (const auto &[context, action] : std::exchange(m_storedTokenWaiters, {})) {
        // A context destroyed during the wait has left its QPointer null, and its action is
        // dropped.
        if (context)
            action();
    }
}

void FakeAuthManager::whenStoredTokenLoaded(QObject *context, std::function<void()> action)
{
    if (!loadingStoredToken) {
        action();
        return;
    }
    m_storedTokenWaiters.emplace_back(context, std::move(action));
}

void FakeAuthManager::refreshToken(AuthManagerCompletion completion)
{
    ++refreshCount;
    // Without a refreshAnswer the refresh fails and the old token stays. A fresh token is stored
    // here already, before the completion runs.
    const AuthManagerResult result = refreshAnswer ? refreshAnswer() : AuthManagerResult(AuthManagerError::refreshTokenFailed);
    if (const auto *fresh = std::get_if<AuthManagerToken>(&result))
        token = *fresh;
    // Like the real manager: the answer comes later, on the main thread.
    QTimer::singleShot(0, [completion, result] { completion(result); });
}

void FakeAuthManager::logout()
{
    ++logoutCount;
    token.reset();
}

void FakeAuthManager::injectExpiredAccessToken()
{
    // The refresh token is left alone; with no token this does nothing.
    if (token)
        token->accessToken = QStringLiteral("expired");
}

bool RecordingNicoDelegate::debugRowsContain(const QString &part) const
{
    for (const QString &row : debugRows) {
        if (row.contains(part))
            return true;
    }
    return false;
}

void RecordingNicoDelegate::nicoManagerDidPrepareLive(NicoManagerType *, const QString &nickname, const Live &live,
                                                      const NicoConnectContext &context)
{
    events << QStringLiteral("prepared(%1,%2,%3,%4)")
                  .arg(nickname, live.liveProgramId, live.isTimeShift ? QStringLiteral("timeshift") : QStringLiteral("onair"),
                       context.description());
}

void RecordingNicoDelegate::nicoManagerDidFailToPrepareLive(NicoManagerType *, const ErrorPtr &error)
{
    lastFailure = error;
    const auto *nico = errorAs<NicoError>(error);
    // -1 marks an error that is not a NicoError.
    events << QStringLiteral("failToPrepare(%1)").arg(nico ? int(nico->which()) : -1);
}

void RecordingNicoDelegate::nicoManagerDidReceiveHistory(NicoManagerType *, const QList<Chat> &history, bool isFirst)
{
    histories << history;
    arrivals << history;
    events << QStringLiteral("history(%1,%2)").arg(history.size()).arg(isFirst ? QStringLiteral("first") : QStringLiteral("later"));
}

void RecordingNicoDelegate::nicoManagerDidReceiveStatistics(NicoManagerType *, int64_t viewers, int64_t comments,
                                                           std::optional<int64_t> adPoints,
                                                           std::optional<int64_t> giftPoints)
{
    // An absent count becomes "-": 10 viewers, 5 comments, no ad points and 3 gift points give
    // "statistics(10,5,-,3)".
    events << QStringLiteral("statistics(%1,%2,%3,%4)")
                  .arg(viewers)
                  .arg(comments)
                  .arg(adPoints ? QString::number(*adPoints) : QStringLiteral("-"))
                  .arg(giftPoints ? QString::number(*giftPoints) : QStringLiteral("-"));
}
