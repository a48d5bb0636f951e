#pragma once

#include "AuthManagerToken.h"

#include <functional>
#include <optional>

// The stored token, or none when there is no record or it cannot be read.
using TokenLoadCompletion = std::function<void(std::optional<AuthManagerToken>)>;

// Where the account manager keeps the token across launches. Used on the
// main thread only. No operation reports a failure to its caller: a token
// that cannot be read means "signed out", a token that cannot be written
// lives in memory only. Telling the user is the store's own business.
class TokenStoreProtocol
{
public:
    virtual ~TokenStoreProtocol() = default;

    // Hands the stored token to `completion` once, on the main thread; a
    // store that answers at once may call it before returning.
    virtual void loadToken(TokenLoadCompletion completion) = 0;
    // Creates the stored record or replaces it.
    virtual void saveToken(const AuthManagerToken &token) = 0;
    // Deleting a record that does not exist is not a failure.
    virtual void deleteToken() = 0;
};
