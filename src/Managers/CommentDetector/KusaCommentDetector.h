#pragma once

#include "Infrastructures/Async/RepeatingTimer.h"
#include "Infrastructures/WeaklyReferenced.h"
#include "Models/Chat.h"

#include <QDateTime>
#include <QObject>
#include <QRegularExpression>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// Detects bursts of laughter in a window's comments for the title mark.
//
// Public API (used by the main window):
// - start(delegate): (re)starts the 2 s check with an empty comment list and
//   sends "KusaChecker started." to the delegate; the delegate is held weakly.
// - stop(): stops the check, sends "KusaChecker stopped."; collected comments
//   stay until the next start.
// - add(chat): feeds one received chat (only `comment` chats count).
// Every check sends the delegate "Kusa rate: N %" and, when more than 30 % of
// the last twenty distinct commenters of the past ten seconds wrote laughter,
// kusaCommentDetectorDidDetectKusa(). Main thread only, except add(), which
// may be called from any thread.

class KusaCommentDetectorDelegate : public WeaklyReferenced
{
public:
    virtual ~KusaCommentDetectorDelegate() = default;
    virtual void kusaCommentDetectorDidDetectKusa() = 0;
    virtual void kusaCommentDetectorDidReceiveDebugMessage(const QString &message) = 0;
};

class KusaCommentDetectorType
{
public:
    virtual ~KusaCommentDetectorType() = default;
    virtual void start(KusaCommentDetectorDelegate *delegate) = 0;
    virtual void stop() = 0;
    virtual void add(const Chat &chat) = 0;
};

class KusaCommentDetector final : public QObject, public KusaCommentDetectorType
{
    Q_OBJECT
public:
    // The clock compared with the chats' dates (which come from the service).
    using Clock = std::function<QDateTime()>;

    static constexpr std::chrono::milliseconds defaultCheckInterval{2000};

    // `scheduler` runs the checks; null: the main event loop's.
    explicit KusaCommentDetector(QObject *parent = nullptr, Clock clock = &QDateTime::currentDateTimeUtc,
                                 std::chrono::milliseconds checkInterval = defaultCheckInterval,
                                 std::shared_ptr<Scheduler> scheduler = nullptr);
    ~KusaCommentDetector() override;

    void start(KusaCommentDetectorDelegate *delegate) override;
    void stop() override;
    void add(const Chat &chat) override;

    bool isStarted() const { return m_timer != nullptr; }

    // One check, as the timer runs it.
    void checkKusaRate();

private:
    void pruneChats();
    bool isLaughter(const QString &comment) const;
    void sendDebugMessage(const QString &message);

    Clock m_clock;
    std::chrono::milliseconds m_checkInterval;
    WeakRef<KusaCommentDetectorDelegate> m_delegate;
    mutable std::mutex m_chatsMutex;
    std::vector<Chat> m_chats;
    std::shared_ptr<Scheduler> m_scheduler;
    // Runs the checks while started.
    std::unique_ptr<RepeatingTimer> m_timer;
    const QRegularExpression m_kusaRegexp;
    const QRegularExpression m_waraRegexp;
    const QRegularExpression m_aRegexp;
    const QRegularExpression m_eRegexp;
    const QRegularExpression m_noRegexp;
};
