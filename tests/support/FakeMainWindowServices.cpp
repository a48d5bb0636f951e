/*
 * Holds nickname look-ups in a queue until the test answers them, storing each name given in the
 * cache before the completion runs, so a completion that reads the cache finds it.
 */
#include "FakeMainWindowServices.h"

#include <QRegularExpression>

void ScriptedNicoManager::resolveUsername(const QString &userId, UsernameCompletion completion)
{
    lookups.append({userId, std::move(completion)});
}

std::optional<QString> ScriptedNicoManager::cachedUsername(const QString &userId) const
{
    const auto found = cachedNames.constFind(userId);
    return found == cachedNames.constEnd() ? std::nullopt : std::optional<QString>(*found);
}

std::optional<QUrl> ScriptedNicoManager::userIconUrl(const QString &userId) const
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    // The whole id must be ASCII digits, so an id such as a:viewer has no icon.
    if (iconBase.isEmpty() || !digits.match(userId).hasMatch())
        return std::nullopt;
    return QUrl(iconBase + userId + QStringLiteral(".jpg"));
}

void ScriptedNicoManager::answerLookup(const std::optional<QString> &nickname)
{
    if (lookups.isEmpty())
        return;
    // Taken off the queue first, so a completion that asks again adds a new entry.
    const Lookup lookup = lookups.takeFirst();
    if (nickname)
        cachedNames.insert(lookup.userId, *nickname);
    lookup.completion(nickname);
}

int ScriptedNicoManager::answerLookupsOf(const QString &userId, const std::optional<QString> &nickname)
{
    QList<Lookup> answered;
    // Runs backwards because takeAt() shifts later entries; prepend() restores the asking order.
    for (qsizetype index = lookups.size() - 1; index >= 0; --index) {
        if (lookups.at(index).userId == userId)
            answered.prepend(lookups.takeAt(index));
    }
    if (nickname && !answered.isEmpty())
        cachedNames.insert(userId, *nickname);
    for (const Lookup &lookup : std::as_const(answered))
        lookup.completion(nickname);
    return int(answered.size());
}
