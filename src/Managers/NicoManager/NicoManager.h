#pragma once

// The live session of one window: turns a live id into REST look-ups, a watch
// WebSocket and a comment stream, reports every step to its delegate, and
// recovers from interruptions by itself, at most ten times per manual connect.
//
//   auto manager = std::make_unique<NicoManager>(std::make_unique<NdgrClient>(...));
//   manager->setDelegate(window);                 // held weakly
//   manager->connect("lv123456789", NicoConnectContext::normal());
//   manager->comment("hello", /*anonymously*/ true);
//   manager->disconnect(NicoDisconnectContext::normal());
//
// Every connect makes a new ConnectionDiagnostics; its identity is the
// attempt's identity. Each asynchronous result (REST answer, token refresh,
// socket event, stream report, time-out) carries it and is dropped unless it
// is still the current one, so nothing of a replaced or closed attempt
// reaches the window. All state belongs to the main thread; connect,
// disconnect and reconnect hop there when called elsewhere.

#include "Managers/NicoManager/Models/WebSocketMessages.h"
#include "NdgrClientDelegate.h"
#include "NdgrClientType.h"
#include "NicoManagerDelegate.h"
#include "NicoManagerType.h"

#include "Infrastructures/Async/Scheduler.h"
#include "Infrastructures/WeaklyReferenced.h"

#include <QHash>
#include <QList>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QWebSocket>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

class AuthManagerProtocol;
struct WatchProgramsResponse;
class ConnectionDiagnostics;
class HttpSession;
struct User;

class NicoManager : public QObject, public NicoManagerType, public NdgrClientDelegate
{
    Q_OBJECT
public:
    using Diagnostics = std::shared_ptr<ConnectionDiagnostics>;
    // Makes each watch socket from its opening request (not yet opened).
    using SocketFactory = std::function<QWebSocket *(const QNetworkRequest &request)>;

    struct Configuration {
        // REST calls; null: a session with the desktop-browser User-Agent.
        std::shared_ptr<HttpSession> session;
        // Null: AuthManager::shared().
        AuthManagerProtocol *authManager = nullptr;
        // Wait before the 1st … nth automatic reconnect; the length is the limit.
        QList<double> recoveryDelays{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        // Null: a plain QWebSocket (system certificate checks, no compression).
        SocketFactory socketFactory;
        // Timers and delays; null: the main event loop's.
        std::shared_ptr<Scheduler> scheduler;
        // Wait for the first messageServer notice after opening the socket.
        double watchSetupTimeout = 15.0;
        // Limit of the socket's opening handshake.
        double watchSocketHandshakeTimeout = 10.0;
        // Limit of one nickname look-up, so the queue never stalls.
        double nicknameRequestTimeout = 10.0;
    };

    explicit NicoManager(std::unique_ptr<NdgrClientType> ndgrClient, QObject *parent = nullptr);
    NicoManager(std::unique_ptr<NdgrClientType> ndgrClient, Configuration configuration, QObject *parent = nullptr);
    ~NicoManager() override;

    // NicoManagerType
    void setDelegate(NicoManagerDelegate *delegate) override { m_delegate.reset(delegate); }
    void connect(const QString &liveProgramId, const NicoConnectContext &context) override;
    void disconnect(const NicoDisconnectContext &context) override;
    void reconnect(NicoReconnectReason reason) override;
    std::optional<Live> live() const override { return m_live; }
    bool comment(const QString &text, bool anonymously) override;
    void resolveUsername(const QString &userId, UsernameCompletion completion) override;
    std::optional<QString> cachedUsername(const QString &userId) const override;
    std::optional<QUrl> userIconUrl(const QString &userId) const override;
    void logout() override;
    void injectExpiredAccessToken() override;

    // State, for the window and for tests.
    bool isConnected() const { return m_isConnected; }
    Diagnostics connectionDiagnostics() const { return m_connectionDiagnostics; }
    std::optional<QString> activeProgramId() const { return m_activeProgramId; }
    int recoveryAttempt() const { return m_recoveryAttempt; }
    int watchSocketKeepSeatInterval() const { return m_watchSocketKeepSeatInterval; }
    bool isKeepSeatTimerRunning() const { return m_keepSeatTimer.isPending(); }

    static bool isNumericUserId(const QString &userId);

    // What the watch socket reports; `text` events carry the frame, the others
    // a detail for the log (a size, an error name).
    enum class WatchSocketEvent { connected, disconnected, text, binary, pong, error };

    // NdgrClientDelegate
    void ndgrClientDidUpdateHistoryProgress(const Diagnostics &diagnostics, qint64 historyCount,
                                            qint64 segmentCount) override;
    void ndgrClientDidReceiveHistory(const QList<Chat> &chats, const Diagnostics &diagnostics) override;
    void ndgrClientDidCompleteHistory(const Diagnostics &diagnostics) override;
    void ndgrClientDidReceiveFirstData(const Diagnostics &diagnostics) override;
    void ndgrClientDidReceiveChat(const Chat &chat, const Diagnostics &diagnostics) override;
    void ndgrClientDidWaitForRateLimit(const Diagnostics &diagnostics) override;
    void ndgrClientDidFinish(const Diagnostics &diagnostics, const NdgrFinishReason &reason) override;

private:
    // A decoded REST answer or the error that ended the exchange.
    using RestResult = std::variant<QByteArray, ErrorPtr>;
    using RestCompletion = std::function<void(const RestResult &result)>;
    using MessageServerCompletion = std::function<void(const WebSocketMessageServerData &notice)>;


    // Session lifecycle.
    void startRecovery(NicoReconnectReason reason, const QString &detail);
    void performRecoveryAttempt(const QString &liveProgramId, const Diagnostics &diagnostics,
                                NicoReconnectReason reason);
    void closeConnections();
    void startBasicTimers();
    void stopAllTimers();
    void forwardDiagnosticsLog(const QString &line);
    bool isCurrent(const Diagnostics &diagnostics) const;
    // The current attempt's diagnostics, else the one that scheduled recovery.
    Diagnostics targetDiagnostics() const;
    void logTo(const Diagnostics &diagnostics, const QString &line) const;
    void debugRow(const QString &text);
    Diagnostics makeDiagnostics();
    bool hopToMainThread(std::function<void()> call);
    void connectOnceTheStoredTokenIsLoaded(const QString &liveProgramId, const NicoConnectContext &context);

    // Preparation chain.
    void requestLiveInfo(const QString &liveProgramId, const NicoConnectContext &context,
                         const Diagnostics &diagnostics);
    // A REST step of the chain, by the names its lines ("番組情報") and rows ("live info") use.
    struct PreparationStep {
        QString lineName;
        QString rowName;
    };
    template <typename Answer>
    void requestPreparationStep(const PreparationStep &step, const QUrl &url, const Diagnostics &diagnostics,
                                std::function<void(const Answer &answer)> next);
    void handleLiveInfoResponse(const QString &liveProgramId, const NicoConnectContext &context,
                                const Diagnostics &diagnostics, const WatchProgramsResponse &answer);
    void requestUserInfo(const QString &liveProgramId, const NicoConnectContext &context, const Live &live,
                         const Diagnostics &diagnostics);
    void requestWebSocketEndpoint(const QString &liveProgramId, const NicoConnectContext &context,
                                  const Live &live, const User &user, const Diagnostics &diagnostics);
    void callOAuthEndpoint(const QUrl &url, const Diagnostics &diagnostics, bool allowRefreshToken,
                           RestCompletion completion);
    void handleRefreshedToken(const QUrl &url, const Diagnostics &diagnostics, const RestCompletion &completion,
                              const ErrorPtr &refreshError);
    void handlePreparationFailure(const ErrorPtr &error, const Diagnostics &diagnostics);

    // Watch socket.
    void openWatchSocket(const QUrl &url, const Diagnostics &diagnostics, MessageServerCompletion completion);
    void handleWatchSocketEvent(QWebSocket *socket, WatchSocketEvent event, const QString &text,
                                const Diagnostics &diagnostics, const MessageServerCompletion &completion);
    void processWatchSocketTextEvent(const QString &text, QWebSocket *socket, const Diagnostics &diagnostics,
                                     const MessageServerCompletion &completion);
    void startWatchSocketKeepSeatTimer(int interval);
    void stopWatchSocketKeepSeatTimer();
    void scheduleNextKeepSeat();
    void watchSocketKeepSeatTimerFired();
    void watchSetupTimedOut(const Diagnostics &diagnostics);
    QWebSocket *makeSocket(const QNetworkRequest &request);
    void retireWatchSocket();

    // Comment stream hookup.
    void connectToNdgrServer(const WebSocketMessageServerData &notice, const QDateTime &beginTime,
                             const Diagnostics &diagnostics);
    void finishInitialHistory(bool completed);

    // Nicknames.
    struct NicknameLookup {
        QString userId;
        UsernameCompletion completion;
    };
    void enqueueNicknameLookup(NicknameLookup lookup);
    void runNextNicknameLookup();
    void finishNicknameLookup(const NicknameLookup &lookup, const std::optional<QString> &nickname);
    void scheduleNextNicknameLookup();

    WeakRef<NicoManagerDelegate> m_delegate;
    std::optional<Live> m_live;
    AuthManagerProtocol *m_authManager;
    std::unique_ptr<NdgrClientType> m_ndgrClient;
    bool m_isConnected = false;
    std::shared_ptr<HttpSession> m_session;
    QPointer<QWebSocket> m_watchSocket;
    Diagnostics m_connectionDiagnostics;
    std::optional<QString> m_activeProgramId;
    // The latest connect asked for while the stored token was on its way.
    struct AwaitedConnect {
        QString liveProgramId;
        NicoConnectContext context;
    };
    std::optional<AwaitedConnect> m_connectAwaitingStoredToken;
    NicoConnectContext m_currentConnectContext = NicoConnectContext::normal();
    int m_recoveryAttempt = 0;
    QList<Chat> m_pendingHistory;
    bool m_awaitingInitialHistory = false;
    std::optional<double> m_initialHistoryStartedAt;
    std::optional<double> m_recoveryStartedAt;
    ScheduledWork m_recoveryWorkItem;
    ScheduledWork m_watchSetupTimeout;
    ScheduledWork m_watchSocketHandshakeTimeout;
    bool m_resumingLive = false;
    bool m_hasStartedNdgr = false;
    QList<double> m_recoveryDelays;
    SocketFactory m_socketFactory;
    Diagnostics m_recoveryDiagnostics;
    int m_watchSocketKeepSeatInterval = 30;
    ScheduledWork m_keepSeatTimer;
    std::shared_ptr<Scheduler> m_scheduler;
    double m_watchSetupTimeoutSeconds;
    double m_watchSocketHandshakeTimeoutSeconds;
    double m_nicknameRequestTimeout;

    std::deque<NicknameLookup> m_nicknameQueue;
    bool m_nicknameLookupRunning = false;
    mutable std::mutex m_cachedUserNamesLock;
    QHash<QString, QString> m_cachedUserNames;
};
