#pragma once

#include <QString>

// Why the account manager could not hand out a token.
enum class AuthManagerError {
    noRefreshToken,     // a refresh was asked for while signed out
    refreshTokenFailed, // the refresh request failed or was refused
    internal,           // a token answer (callback or refresh) did not decode
};

// The case name, for log records.
QString authManagerErrorName(AuthManagerError error);
