#pragma once

#include "TokenStoreProtocol.h"

#include <QString>
#include <chrono>

// The token in the user's keychain (the Secret Service, through QtKeychain;
// never a plain-text fallback): one item, service = application id +
// ".token", account "token", secret = the token record as JSON.
//
// Keychain jobs run one after another in the order they were started, so a
// load always sees the saves and deletions asked for before it. Loading waits
// for its job in a local event loop (it happens once, when the account
// manager is created); saving and deleting do not wait, so no caller is
// re-entered by events delivered while the keychain works. Because of that,
// a change asked for just before the application quits may still be on its
// way: waitForPendingChanges() gives it time to land.
class TokenStore : public TokenStoreProtocol
{
public:
    TokenStore();
    // A store under another service name (tests keep away from the user's item).
    explicit TokenStore(QString serviceName);

    std::optional<AuthManagerToken> loadToken() override;
    void saveToken(const AuthManagerToken &token) override;
    void deleteToken() override;

    // Runs the event loop until every save and deletion started so far has
    // reached the keychain, or `limit` has passed; returns whether they all
    // did. For the end of the application, once its own event loop has
    // stopped. Main thread.
    static bool waitForPendingChanges(std::chrono::milliseconds limit);

    // The application id followed by ".token".
    static QString defaultServiceName();

    static constexpr const char *accountName = "token";

private:
    QString m_serviceName;
};
