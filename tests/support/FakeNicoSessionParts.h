#pragma once

// Fakes of the live session's collaborators: the account manager, the
// comment-stream client and a delegate that records what the window hears.

#include "Managers/AuthManager/AuthManagerProtocol.h"
#include "Managers/NicoManager/NdgrClientType.h"
#include "Managers/NicoManager/NicoManagerDelegate.h"
#include "Managers/NicoManager/NicoManagerType.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// A session that does nothing; fakes override what their test needs.
class StubNicoManager : public NicoManagerType
{
public:
    void setDelegate(NicoManagerDelegate *) override {}
    void connect(const QString &, const NicoConnectContext &) override {}
    void disconnect(const NicoDisconnectContext &) override {}
    void reconnect(NicoReconnectReason) override {}
    std::optional<Live> live() const override { return std::nullopt; }
    // False tells the caller that the post did not go out.
    bool comment(const QString &, bool) override { return false; }
    // Completes before returning, so a caller must cope with its completion running inside the
    // call. A fake that needs a pending look-up overrides this.
    void resolveUsername(const QString &, UsernameCompletion completion) override { completion(std::nullopt); }
    std::optional<QString> cachedUsername(const QString &) const override { return std::nullopt; }
    std::optional<QUrl> userIconUrl(const QString &) const override { return std::nullopt; }
    void logout() override {}
    void injectExpiredAccessToken() override {}
};

// An account manager whose whole state is the public token: nullopt means signed out. Tests may
// set it directly, while refreshToken(), logout() and finishLoadingStoredToken() change it as the
// code under test would see it.
class FakeAuthManager : public AuthManagerProtocol
{
public:
    std::optional<AuthManagerToken> token;
    // What the next refresh answers; called once per refresh.
    std::function<AuthManagerResult()> refreshAnswer;
    // Counts every call, failed refreshes included.
    int refreshCount = 0;
    int logoutCount = 0;
    // Stands for a keychain that has not answered yet, until
    // finishLoadingStoredToken().
    bool loadingStoredToken = false;

    static AuthManagerToken makeToken(const QString &accessToken);

    // The stored token has come: it becomes the token and the waiting actions run.
    void finishLoadingStoredToken(std::optional<AuthManagerToken> storedToken);

    QUrl authWebUrl() override { return QUrl(QStringLiteral("http://127.0.0.1/oauth2/authorize")); }
    // Does not look at loadingStoredToken: a token set by the test is visible even while loading
    // is still pending.
    std::optional<AuthManagerToken> currentToken() const override { return token; }
    bool isLoadingStoredToken() const override { return loadingStoredToken; }
    // Runs the action inside the call when nothing is loading; otherwise keeps it, in order of
    // registration, until finishLoadingStoredToken().
    void whenStoredTokenLoaded(QObject *context, std::function<void()> action) override;
    // The completion is never called, so a test cannot wait for a sign-in through this fake.
    void extractCallbackResponseAndSaveToken(const QString &, const AuthManagerCompletion &) override {}
    void refreshToken(AuthManagerCompletion completion) override;
    void logout() override;
    void injectExpiredAccessToken() override;

private:
    // The QPointer does not keep the context alive; it only lets the fake notice that the context
    // has gone and skip its action.
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> m_storedTokenWaiters;
};

// Records what the session asks of its stream client. Neither connect() nor disconnect() calls the
// delegate, so any answer has to come from the test through delegate().
class FakeNdgrClient : public NdgrClientType
{
public:
    // The arguments of one connect(), kept per call so a test can compare a first connection with
    // a later resumed one.
    struct ConnectCall {
        QUrl viewUri;
        QDateTime beginTime;
        std::shared_ptr<ConnectionDiagnostics> diagnostics;
        bool resume;
    };

    NdgrClientDelegate *delegate() const override { return m_delegate; }
    void setDelegate(NdgrClientDelegate *delegate) override { m_delegate = delegate; }
    void connect(const QUrl &viewUri, const QDateTime &beginTime, std::shared_ptr<ConnectionDiagnostics> diagnostics,
                 bool resume) override
    {
        connects.append({viewUri, beginTime, std::move(diagnostics), resume});
    }
    // Leaves the delegate and the recorded connects in place, so current() still returns the last
    // diagnostics afterwards.
    void disconnect() override { ++disconnectCount; }

    // The diagnostics of the latest connect.
    std::shared_ptr<ConnectionDiagnostics> current() const
    {
        // Null before the first connect, and also when the latest connect was given none.
        return connects.isEmpty() ? nullptr : connects.last().diagnostics;
    }

    QList<ConnectCall> connects;
    int disconnectCount = 0;

private:
    // Not owned; whoever sets it must keep it alive or reset it while the fake is in use.
    NdgrClientDelegate *m_delegate = nullptr;
};

// Nothing is cleared between callbacks, so the lists cover the delegate's whole life. Chats and
// debug messages have lists of their own and add nothing to events, which keeps the expected event
// sequences short.
class RecordingNicoDelegate : public NicoManagerDelegate
{
public:
    // One short text per reaction, e.g. "disconnect(normal)", in call order.
    QStringList events;
    QStringList debugRows;
    QList<Chat> chats;
    // One entry per delivery, so the batch boundaries stay visible; arrivals holds the same chats
    // flattened.
    QList<QList<Chat>> histories;
    // History and live chats together, in the order they reached the window.
    QList<Chat> arrivals;
    // Holds the latest failure only and is not reset by a later success.
    ErrorPtr lastFailure;

    // Matches a part anywhere within a single row, case-sensitively; text spread over two rows is
    // not found.
    bool debugRowsContain(const QString &part) const;

    void nicoManagerWillPrepareLive(NicoManagerType *) override { events << QStringLiteral("willPrepare"); }
    void nicoManagerNeedsToken(NicoManagerType *) override { events << QStringLiteral("needsToken"); }
    void nicoManagerDidReceiveDebugMessage(NicoManagerType *, const QString &message) override { debugRows << message; }
    void nicoManagerDidPrepareLive(NicoManagerType *, const QString &nickname, const Live &live,
                                   const NicoConnectContext &context) override;
    void nicoManagerDidFailToPrepareLive(NicoManagerType *, const ErrorPtr &error) override;
    void nicoManagerDidConnectToLive(NicoManagerType *, const NicoConnectContext &context) override
    {
        events << QStringLiteral("connected(") + context.description() + QStringLiteral(")");
    }
    void nicoManagerDidReceiveChat(NicoManagerType *, const Chat &chat) override
    {
        chats << chat;
        // Kept in both lists, so a test can check live chats alone or their order against history.
        arrivals << chat;
    }
    void nicoManagerDidReceiveHistory(NicoManagerType *, const QList<Chat> &history, bool isFirst) override;
    void nicoManagerDidReceiveHistoryProgress(NicoManagerType *, int64_t chats, int64_t segments) override
    {
        events << QStringLiteral("progress(%1,%2)").arg(chats).arg(segments);
    }
    void nicoManagerDidWaitForRateLimit(NicoManagerType *) override { events << QStringLiteral("rateLimit"); }
    void nicoManagerDidDisconnect(NicoManagerType *, const NicoDisconnectContext &context) override
    {
        events << QStringLiteral("disconnect(") + context.description() + QStringLiteral(")");
    }
    void nicoManagerWillReconnect(NicoManagerType *, NicoReconnectReason reason) override
    {
        events << QStringLiteral("willReconnect(") + reconnectReasonName(reason) + QStringLiteral(")");
    }
    void nicoManagerDidReceiveStatistics(NicoManagerType *, int64_t viewers, int64_t comments,
                                         std::optional<int64_t> adPoints, std::optional<int64_t> giftPoints) override;
};
