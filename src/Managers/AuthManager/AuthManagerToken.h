#pragma once

#include <QString>
#include <cstdint>
#include <optional>

// The signed-in user's OAuth token as the whole application uses it. Only
// `accessToken` (the bearer of REST calls) and `refreshToken` (sent to the
// refresh endpoint) are interpreted; the rest is kept as received.
struct AuthManagerToken {
    QString accessToken;
    QString tokenType;
    int64_t expiresIn = 0;
    QString scope;
    QString refreshToken;
    std::optional<QString> idToken;

    friend bool operator==(const AuthManagerToken &, const AuthManagerToken &) = default;
};
