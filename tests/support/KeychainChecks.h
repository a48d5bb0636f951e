#pragma once

#include "Managers/AuthManager/TokenStoreProtocol.h"

#include <QString>
#include <optional>

// What a store's load answers, waited for in the event loop (at most
// `timeoutMs`): the stored token, or none. Fails the running test when the
// load gives no answer in time.
std::optional<AuthManagerToken> loadedToken(TokenStoreProtocol &store, int timeoutMs = 10000);

// Whether `notice` is the localized `text` around a reason of the keychain's
// own (whose words the test does not know).
bool tellsWithAReason(const QString &notice, QString (*text)(const QString &reason));
