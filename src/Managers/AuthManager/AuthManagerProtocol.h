#pragma once

#include "AuthManagerError.h"
#include "AuthManagerToken.h"

#include <QString>
#include <QUrl>
#include <functional>
#include <optional>
#include <variant>

class QObject;

// Either the token a caller asked for or why there is none.
using AuthManagerResult = std::variant<AuthManagerToken, AuthManagerError>;
using AuthManagerCompletion = std::function<void(const AuthManagerResult &)>;

// The account manager as the session managers and the sign-in window see it.
// See AuthManager.h for what each operation does.
class AuthManagerProtocol
{
public:
    virtual ~AuthManagerProtocol() = default;

    virtual QUrl authWebUrl() = 0;
    virtual std::optional<AuthManagerToken> currentToken() const = 0;
    virtual bool isLoadingStoredToken() const = 0;
    virtual void whenStoredTokenLoaded(QObject *context, std::function<void()> action) = 0;
    virtual void extractCallbackResponseAndSaveToken(const QString &response, const AuthManagerCompletion &completion) = 0;
    virtual void refreshToken(AuthManagerCompletion completion) = 0;
    virtual void logout() = 0;
    virtual void injectExpiredAccessToken() = 0;
};
