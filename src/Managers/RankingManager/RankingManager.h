#pragma once

#include "Infrastructures/WeaklyReferenced.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class HttpSession;
struct HttpCompletion;

// Finds the rank of the programs the open windows follow on the ranking
// site's live ranking, read every 60 seconds while any window is registered.
//
// Public API (used by the main window, all on the main thread):
// - RankingManager::shared(): the application's one poller.
// - addDelegate(window, liveProgramId): registers the window for that
//   program (replacing an earlier registration of the same window), starts
//   polling if needed (the first reading starts at once) and tells the window
//   the rank known now. The window is held weakly.
// - removeDelegate(window): unregisters it; polling stops with the last one.
// - isQueryTimerRunning(): whether polling is on (the window reports it).
// The window hears rankingManagerDidUpdateRank(rank or none, time of the last
// complete reading or none) after every complete reading of the five pages,
// and progress texts starting "Rank: " through
// rankingManagerDidReceiveDebugMessage. A window that is destroyed without
// unregistering is dropped at the next reading.

class RankingManagerDelegate : public WeaklyReferenced
{
public:
    virtual ~RankingManagerDelegate() = default;
    virtual void rankingManagerDidUpdateRank(std::optional<int> rank, std::optional<QDateTime> rankUpdatedDate) = 0;
    virtual void rankingManagerDidReceiveDebugMessage(const QString &message) = 0;
};

class RankingManagerType
{
public:
    virtual ~RankingManagerType() = default;
    virtual void addDelegate(RankingManagerDelegate *delegate, const QString &liveProgramId) = 0;
    virtual void removeDelegate(RankingManagerDelegate *delegate) = 0;
    virtual bool isQueryTimerRunning() const = 0;
};

class RankingManager final : public QObject, public RankingManagerType
{
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    struct Options {
        std::chrono::milliseconds queryInterval{60 * 1000};
        double requestTimeoutSeconds = 60.0;
        Clock clock = &QDateTime::currentDateTimeUtc;
        // Null: the HTTP client's shared session.
        std::shared_ptr<HttpSession> session;
    };

    static RankingManager &shared();

    explicit RankingManager(Options options, QObject *parent = nullptr);
    RankingManager() : RankingManager(Options{}) {}
    ~RankingManager() override;

    void addDelegate(RankingManagerDelegate *delegate, const QString &liveProgramId) override;
    void removeDelegate(RankingManagerDelegate *delegate) override;
    bool isQueryTimerRunning() const override { return m_queryTimer != nullptr; }

    // One reading of the five pages, as the timer runs it.
    void queryRank();

    bool isQuerying() const { return m_isQuerying; }
    int registrationCount() const { return int(m_delegates.size()); }

private:
    using Registration = QPair<QString, WeakRef<RankingManagerDelegate>>;

    void startQueryTimer();
    void stopQueryTimer();
    void queryPage(int page);
    void handlePageResponse(int page, const HttpCompletion &completion);
    void finishQuery();
    void notifyRanks();
    // Drops the registrations of windows that no longer exist; false when
    // none is left, in which case polling stops.
    bool keepOnlyLiveDelegates();
    void removeRegistrationsOf(RankingManagerDelegate *delegate);
    void logDelegates() const;
    void logDebugMessage(const QString &message);
    void sendToDelegates(const QString &message);

    Options m_options;
    std::shared_ptr<HttpSession> m_session;
    std::recursive_mutex m_mutex;
    QList<Registration> m_delegates;
    QHash<QString, int> m_rankMap;
    std::optional<QDateTime> m_rankUpdatedDate;
    QTimer *m_queryTimer = nullptr;
    bool m_isQuerying = false;
};
