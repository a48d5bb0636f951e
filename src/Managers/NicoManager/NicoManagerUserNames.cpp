// Nicknames of numeric user ids, looked up one at a time and kept for the
// life of the window; icon addresses; the account operations of the window.
//
// The look-ups form a queue on the main event loop rather than a worker
// thread blocked on each answer: one request at a time, in order, each with
// a time limit, and nothing left waiting when the manager goes away.

#include "NicoManager.h"

#include "Extensions/NumberText.h"
#include "Infrastructures/Http/HttpSession.h"
#include "Infrastructures/Logger.h"
#include "Infrastructures/ServiceHosts.h"
#include "Managers/AuthManager/AuthManagerProtocol.h"
#include "Models/UserNickname.h"

#include <QUrlQuery>

bool NicoManager::isNumericUserId(const QString &userId)
{
    return NumberText::isDigits(userId);
}

std::optional<QString> NicoManager::cachedUsername(const QString &userId) const
{
    if (!isNumericUserId(userId))
        return std::nullopt;
    std::lock_guard lock(m_cachedUserNamesLock);
    const auto found = m_cachedUserNames.constFind(userId);
    if (found == m_cachedUserNames.cend())
        return std::nullopt;
    return *found;
}

void NicoManager::resolveUsername(const QString &userId, UsernameCompletion completion)
{
    if (!isNumericUserId(userId)) {
        completion(std::nullopt);
        return;
    }
    if (const std::optional<QString> cached = cachedUsername(userId)) {
        completion(cached);
        return;
    }
    QPointer<NicoManager> weakSelf(this);
    QMetaObject::invokeMethod(
        this,
        [weakSelf, userId, completion] {
            if (weakSelf)
                weakSelf->enqueueNicknameLookup({userId, completion});
        },
        Qt::QueuedConnection);
}

void NicoManager::enqueueNicknameLookup(NicknameLookup lookup)
{
    m_nicknameQueue.push_back(std::move(lookup));
    if (!m_nicknameLookupRunning)
        runNextNicknameLookup();
}

void NicoManager::runNextNicknameLookup()
{
    if (m_nicknameQueue.empty()) {
        m_nicknameLookupRunning = false;
        return;
    }
    m_nicknameLookupRunning = true;
    const NicknameLookup lookup = m_nicknameQueue.front();
    m_nicknameQueue.pop_front();

    // An earlier look-up for the same id may have answered meanwhile; no
    // request goes out, and so no line is written.
    if (const std::optional<QString> cached = cachedUsername(lookup.userId)) {
        lookup.completion(cached);
        scheduleNextNicknameLookup();
        return;
    }
    QUrl url = ServiceHosts::url(ServiceHosts::serviceApiKey, QStringLiteral("/api/v1/user/nickname"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("userId"), lookup.userId);
    url.setQuery(query);
    HttpRequest request = HttpRequest::get(url);
    request.timeoutInterval = m_nicknameRequestTimeout;
    auto task = m_session->request(request);
    QPointer<NicoManager> weakSelf(this);
    task->onComplete([weakSelf, lookup](const HttpCompletion &answer) {
        NicoManager *self = weakSelf.data();
        if (!self)
            return;
        std::optional<QString> nickname;
        if (answer.error) {
            LOG_ERROR("error in resolving username");
        } else if (const std::optional<UserNickname> decoded = UserNickname::decode(answer.data)) {
            nickname = decoded->data.nickname;
            std::lock_guard lock(self->m_cachedUserNamesLock);
            self->m_cachedUserNames.insert(lookup.userId, *nickname);
        } else {
            LOG_ERROR("error in decoding nickname response");
        }
        self->finishNicknameLookup(lookup, nickname);
    });
}

void NicoManager::finishNicknameLookup(const NicknameLookup &lookup, const std::optional<QString> &nickname)
{
    lookup.completion(nickname);
    // The count takes in the look-up that is ending: it is still running.
    LOG_INFO(QStringLiteral("Userid[") + lookup.userId + QStringLiteral("] -> [")
             + cachedUsername(lookup.userId).value_or(QStringLiteral("-")) + QStringLiteral("] QueueCount: ")
             + QString::number(m_nicknameQueue.size() + 1));
    scheduleNextNicknameLookup();
}

void NicoManager::scheduleNextNicknameLookup()
{
    QPointer<NicoManager> weakSelf(this);
    QMetaObject::invokeMethod(
        this,
        [weakSelf] {
            if (weakSelf)
                weakSelf->runNextNicknameLookup();
        },
        Qt::QueuedConnection);
}

std::optional<QUrl> NicoManager::userIconUrl(const QString &userId) const
{
    const std::optional<qint64> value = NumberText::decimalInteger(userId);
    if (!value)
        return std::nullopt;
    QUrl url = ServiceHosts::origin(ServiceHosts::serviceImageKey);
    url.setPath(QStringLiteral("/nicoaccount/usericon/") + QString::number(*value / 10000) + QLatin1Char('/') + userId
                + QStringLiteral(".jpg"));
    return url;
}

void NicoManager::logout()
{
    m_authManager->logout();
}

void NicoManager::injectExpiredAccessToken()
{
    m_authManager->injectExpiredAccessToken();
}
