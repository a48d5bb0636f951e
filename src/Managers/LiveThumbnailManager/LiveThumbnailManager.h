#pragma once

#include "Infrastructures/WeaklyReferenced.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>

class HttpSession;
class RepeatingTimer;
class Scheduler;
struct HttpCompletion;
class LiveThumbnailManagerType;

// Keeps a main window's program thumbnail fresh: reads the program's
// og:image address from its public watch page once, then hands that address
// to the window every 60 seconds so that it reloads the picture.
//
// Public API (used by the main window, main thread only):
// - start(liveProgramId, delegate): follows that program from now on; the
//   page is fetched at once (and again on every tick until an address is
//   found). The delegate is held weakly.
// - stop(): no more ticks; an answer already on its way for the same
//   program is still reported.
// The delegate hears liveThumbnailManagerDidGetThumbnailUrl(manager, url,
// liveProgramId). An answer for another program than the one started last
// is dropped. Failures are logged and retried on the next tick.

class LiveThumbnailManagerDelegate : public WeaklyReferenced
{
public:
    virtual ~LiveThumbnailManagerDelegate() = default;
    virtual void liveThumbnailManagerDidGetThumbnailUrl(LiveThumbnailManagerType *manager, const QUrl &thumbnailUrl,
                                                        const QString &liveProgramId) = 0;
};

class LiveThumbnailManagerType
{
public:
    virtual ~LiveThumbnailManagerType() = default;
    virtual void start(const QString &liveProgramId, LiveThumbnailManagerDelegate *delegate) = 0;
    virtual void stop() = 0;
};

class LiveThumbnailManager final : public QObject, public LiveThumbnailManagerType
{
    Q_OBJECT
public:
    struct Options {
        std::chrono::milliseconds interval{60 * 1000};
        double requestTimeoutSeconds = 60.0;
        // Null: the HTTP client's shared session.
        std::shared_ptr<HttpSession> session;
        // Where the ticks come from; null: the main event loop.
        std::shared_ptr<Scheduler> scheduler;
    };

    explicit LiveThumbnailManager(Options options, QObject *parent = nullptr);
    explicit LiveThumbnailManager(QObject *parent = nullptr) : LiveThumbnailManager(Options{}, parent) {}
    ~LiveThumbnailManager() override;

    void start(const QString &liveProgramId, LiveThumbnailManagerDelegate *delegate) override;
    void stop() override;

    bool isRunning() const { return m_timer != nullptr; }
    std::optional<QString> liveProgramId() const { return m_liveProgramId; }
    std::optional<QUrl> originalThumbnailUrl() const { return m_originalThumbnailUrl; }

    // The address handed out for the stored one; the stored one unchanged.
    static QUrl makeThumbnailUrl(const QUrl &originalUrl, const QDateTime &date);

private:
    void invalidateTimer();
    void scheduleTimer();
    void timerFired();
    void queryLivePage(const QString &liveProgramId);
    void handlePageResponse(const QString &liveProgramId, const HttpCompletion &completion);
    void tellDelegate(const QUrl &thumbnailUrl, const QString &liveProgramId);

    Options m_options;
    std::shared_ptr<HttpSession> m_session;
    std::optional<QString> m_liveProgramId;
    std::optional<QUrl> m_originalThumbnailUrl;
    WeakRef<LiveThumbnailManagerDelegate> m_delegate;
    std::unique_ptr<RepeatingTimer> m_timer;
};
