#pragma once

#include "TokenStoreProtocol.h"

#include <QString>
#include <chrono>
#include <memory>

class Scheduler;
class UserNotices;

// The token in the user's keychain (the Secret Service, through QtKeychain;
// never a plain-text fallback): one item, service = application id +
// ".token", account "token", secret = the token record as JSON.
//
// Keychain jobs run one after another in the order they were started, so a
// load always sees the saves and deletions asked for before it. Nothing
// waits for a job: the load answers when the keychain does, or after
// `loadLimit` as "no token" when it does not (a keyring daemon that owns its
// name and never answers would hold the launch for most of a minute
// otherwise). Because saves and deletions are not waited for either, a
// change asked for just before the application quits may still be on its
// way: waitForPendingChanges() gives it time to land.
//
// A keychain that cannot be read or written is told to the user once per
// run (UserNotices, key noticeKey), with the keychain's reason: the sign-in
// then lives in memory only, and the next launch asks for it again.
class TokenStore : public TokenStoreProtocol
{
public:
    struct Options {
        QString serviceName = defaultServiceName();
        // How long a load waits for the keychain.
        std::chrono::milliseconds loadLimit{5000};
        // The clock of that limit; null: the main event loop's.
        std::shared_ptr<Scheduler> scheduler;
        // Where the user is told of failures; null: UserNotices::shared().
        UserNotices *notices = nullptr;
    };

    TokenStore();
    // A store under another service name (tests keep away from the user's item).
    explicit TokenStore(QString serviceName);
    explicit TokenStore(Options options);
    ~TokenStore() override;

    void loadToken(TokenLoadCompletion completion) override;
    void saveToken(const AuthManagerToken &token) override;
    void deleteToken() override;

    // Runs the event loop until every save and deletion started so far has
    // reached the keychain, or `limit` has passed; returns whether they all
    // did. Returns false at once while the keychain is known not to answer.
    // For the end of the application, once its own event loop has stopped.
    // Main thread.
    static bool waitForPendingChanges(std::chrono::milliseconds limit);

    // The application id followed by ".token".
    static QString defaultServiceName();

    static constexpr const char *accountName = "token";
    static constexpr const char *noticeKey = "keychain";

private:
    Options m_options;
};
