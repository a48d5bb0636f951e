#pragma once

#include "Managers/AuthManager/TokenStoreProtocol.h"

#include <optional>

// What a store's load answers, waited for in the event loop (at most
// `timeoutMs`): the stored token, or none. Fails the running test when the
// load gives no answer in time.
std::optional<AuthManagerToken> loadedToken(TokenStoreProtocol &store, int timeoutMs = 10000);
