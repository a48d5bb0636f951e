#pragma once

#include "AuthManagerToken.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

// The two JSON forms of a token. Both carry the same six fields: five
// required strings and integer, and "idToken", which may be missing or null.
// Keys a form does not know are ignored. Never log what these read or write.

// The answer of the sign-in callback and of the refresh endpoint: snake-case
// keys ("access_token", "expires_in", ...), camel-case ones accepted too.
namespace TokenResponse {
std::optional<AuthManagerToken> decode(const QByteArray &json);
}

// The record kept in the keychain: keys equal to the field names, "idToken"
// left out when absent, compact text.
namespace StoredToken {
QByteArray encode(const AuthManagerToken &token);
std::optional<AuthManagerToken> decode(const QByteArray &json);
}
