#pragma once

#include "AuthManagerToken.h"

#include <optional>

// Where the account manager keeps the token across launches. Used on the
// main thread only. No operation reports a failure to its caller: a token
// that cannot be read means "signed out", a token that cannot be written
// lives in memory only.
class TokenStoreProtocol
{
public:
    virtual ~TokenStoreProtocol() = default;

    virtual std::optional<AuthManagerToken> loadToken() = 0;
    // Creates the stored record or replaces it.
    virtual void saveToken(const AuthManagerToken &token) = 0;
    // Deleting a record that does not exist is not a failure.
    virtual void deleteToken() = 0;
};
