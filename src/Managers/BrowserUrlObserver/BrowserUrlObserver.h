#pragma once

#include "Infrastructures/Async/Scheduler.h"
#include "Infrastructures/WeaklyReferenced.h"
#include "Models/BrowserInUseType.h"

#include <QObject>
#include <QUrl>
#include <memory>
#include <optional>

class BrowserHelperType;
class BrowserUrlObserverType;

// Follows the chosen browser's current tab: every 2 seconds while polling,
// reads the tab's address and, when it names a live program and is a valid
// address, reports it to the delegate. The same address is reported on every
// poll for as long as the tab shows it.
//
// Public API (main thread; the application delegate drives it from the
// settings "EnableBrowserUrlObservation" and "BrowserInUse"):
// - setBrowserType(browser): the browser asked from the next poll on.
// - setDelegate(delegate): held weakly; set it before scheduleTimer().
// - scheduleTimer(): starts polling (the first poll after one interval).
// - invalidateTimer(): stops polling; an answer still on its way is dropped.
// The delegate hears browserUrlObserverDidGetUrl(observer, url), and
// browserUrlObserverDidSwitchTab(observer) before it whenever the answer
// differs from the previous poll's: another address, or none where there
// was one (and the other way round). The first answer after scheduleTimer()
// counts as a switch.
//
// Reading the browser never blocks the event loop: a poll asks the reader
// and returns; while its answer is still awaited, the next poll is skipped.
class BrowserUrlObserverDelegate : public WeaklyReferenced
{
public:
    virtual ~BrowserUrlObserverDelegate() = default;
    virtual void browserUrlObserverDidGetUrl(BrowserUrlObserverType *observer, const QUrl &url) = 0;
    virtual void browserUrlObserverDidSwitchTab(BrowserUrlObserverType *) {}
};

class BrowserUrlObserverType
{
public:
    virtual ~BrowserUrlObserverType() = default;
    virtual void setBrowserType(BrowserInUseType browser) = 0;
    virtual void setDelegate(BrowserUrlObserverDelegate *delegate) = 0;
    virtual void scheduleTimer() = 0;
    virtual void invalidateTimer() = 0;
};

class BrowserUrlObserver final : public QObject, public BrowserUrlObserverType
{
    Q_OBJECT
public:
    struct Options {
        double intervalSeconds = 2.0;
        // Clock of the poll timer; null: the main event loop's.
        std::shared_ptr<Scheduler> scheduler;
    };

    BrowserUrlObserver(std::shared_ptr<BrowserHelperType> reader, Options options, QObject *parent = nullptr);
    explicit BrowserUrlObserver(std::shared_ptr<BrowserHelperType> reader, QObject *parent = nullptr)
        : BrowserUrlObserver(std::move(reader), Options{}, parent)
    {
    }
    ~BrowserUrlObserver() override;

    void setBrowserType(BrowserInUseType browser) override;
    void setDelegate(BrowserUrlObserverDelegate *delegate) override;
    void scheduleTimer() override;
    void invalidateTimer() override;

    BrowserInUseType browser() const { return m_browser; }
    bool isPolling() const { return m_timer.isPending(); }
    bool isWaitingForBrowser() const { return m_waitingPoll.has_value(); }

private:
    void scheduleNextPoll();
    void timerFired();
    void handleAnswer(quint64 poll, const std::optional<QString> &text);
    void noticeTabSwitch(const std::optional<QString> &text);

    std::shared_ptr<BrowserHelperType> m_reader;
    Options m_options;
    BrowserInUseType m_browser = BrowserInUseType::chrome;
    WeakRef<BrowserUrlObserverDelegate> m_delegate;
    ScheduledWork m_timer;
    // Polls are numbered so that an answer to a poll from before
    // invalidateTimer() is recognised and dropped.
    quint64 m_lastPoll = 0;
    std::optional<quint64> m_waitingPoll;
    // What the previous answered poll read; nothing read yet after
    // scheduleTimer() while m_hasReadTab is false.
    bool m_hasReadTab = false;
    std::optional<QString> m_lastTabText;
};
