/*
 * Turns an account error into text through a switch over its cases; any other value gives a null
 * string.
 */
#include "AuthManagerError.h"

QString authManagerErrorName(AuthManagerError error)
{
    switch (error) {
    case AuthManagerError::noRefreshToken: return QStringLiteral("noRefreshToken");
    case AuthManagerError::refreshTokenFailed: return QStringLiteral("refreshTokenFailed");
    case AuthManagerError::internal: return QStringLiteral("internal");
    }
    return {};
}
