#include "KeychainChecks.h"

#include "EventLoopWait.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <memory>

std::optional<AuthManagerToken> loadedToken(TokenStoreProtocol &store, int timeoutMs)
{
    // Shared with the completion, which may come after a failed wait.
    auto answer = std::make_shared<std::optional<std::optional<AuthManagerToken>>>();
    store.loadToken([answer](std::optional<AuthManagerToken> token) { *answer = std::move(token); });
    EXPECT_TRUE(waitUntil([&] { return answer->has_value(); }, timeoutMs)) << "the token store gave no answer";
    return answer->value_or(std::nullopt);
}

bool tellsWithAReason(const QString &notice, QString (*text)(const QString &reason))
{
    const QString marker = QStringLiteral("\x01");
    const QStringList around = text(marker).split(marker);
    return around.size() == 2 && notice.size() > around[0].size() + around[1].size() && notice.startsWith(around[0])
           && notice.endsWith(around[1]);
}
