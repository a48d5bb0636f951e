#pragma once

#include "TokenStoreProtocol.h"

#include <QString>

// The token in the user's keychain (the Secret Service, through QtKeychain;
// never a plain-text fallback): one item, service = application id +
// ".token", account "token", secret = the token record as JSON.
//
// Keychain jobs run one after another in the order they were started, so a
// load always sees the saves and deletions asked for before it. Loading waits
// for its job in a local event loop (it happens once, when the account
// manager is created); saving and deleting do not wait, so no caller is
// re-entered by events delivered while the keychain works.
class TokenStore : public TokenStoreProtocol
{
public:
    TokenStore();
    // A store under another service name (tests keep away from the user's item).
    explicit TokenStore(QString serviceName);

    std::optional<AuthManagerToken> loadToken() override;
    void saveToken(const AuthManagerToken &token) override;
    void deleteToken() override;

    // The application id followed by ".token".
    static QString defaultServiceName();

    static constexpr const char *accountName = "token";

private:
    QString m_serviceName;
};
