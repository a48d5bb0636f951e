#include "BrowserUrlObserver.h"

#include "Extensions/LiveProgramId.h"
#include "Infrastructures/BrowserHelperType.h"
#include "Infrastructures/Logger.h"

BrowserUrlObserver::BrowserUrlObserver(std::shared_ptr<BrowserHelperType> reader, Options options, QObject *parent)
    : QObject(parent)
    , m_reader(std::move(reader))
    , m_options(std::move(options))
{
    if (!m_options.scheduler)
        m_options.scheduler = Scheduler::main();
}

BrowserUrlObserver::~BrowserUrlObserver()
{
    LOG_DEBUG("deinit");
}

void BrowserUrlObserver::setBrowserType(BrowserInUseType browser)
{
    m_browser = browser;
    LOG_DEBUG(QStringLiteral("set browser: ") + BrowserInUseTypeInfo::name(browser));
}

void BrowserUrlObserver::setDelegate(BrowserUrlObserverDelegate *delegate)
{
    m_delegate.reset(delegate);
}

void BrowserUrlObserver::scheduleTimer()
{
    m_hasReadTab = false;
    scheduleNextPoll();
    LOG_DEBUG("Scheduled timer.");
}

void BrowserUrlObserver::invalidateTimer()
{
    m_timer.cancel();
    // Forgetting the awaited poll drops its late answer and also lets the first poll after a
    // restart go out.
    m_waitingPoll.reset();
    LOG_DEBUG("Invalidated timer.");
}

void BrowserUrlObserver::scheduleNextPoll()
{
    m_timer = m_options.scheduler->schedule(m_options.intervalSeconds, [this] {
        // Re-arm first: if the poll leads to invalidateTimer(), the cancel then hits the next
        // timer.
        scheduleNextPoll();
        timerFired();
    });
}

void BrowserUrlObserver::timerFired()
{
    if (m_waitingPoll) {
        LOG_DEBUG("Skipped: the browser has not answered the previous poll yet.");
        return;
    }
    const quint64 poll = ++m_lastPoll;
    // Set before asking, so that an answer given from within extractUrl is accepted too.
    m_waitingPoll = poll;
    m_reader->extractUrl(m_browser, this, [this, poll](const std::optional<QString> &text) {
        handleAnswer(poll, text);
    });
}

void BrowserUrlObserver::handleAnswer(quint64 poll, const std::optional<QString> &text)
{
    if (m_waitingPoll != poll)
        return;
    m_waitingPoll.reset();
    noticeTabSwitch(text);
    if (!text)
        return;
    if (!LiveProgramId::find(*text)) {
        LOG_DEBUG("No live program id in the browser's address.");
        return;
    }
    const QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid()) {
        LOG_ERROR(QStringLiteral("Not a valid address: ") + *text);
        return;
    }
    if (auto *delegate = m_delegate.get())
        delegate->browserUrlObserverDidGetUrl(this, url);
}

void BrowserUrlObserver::noticeTabSwitch(const std::optional<QString> &text)
{
    if (m_hasReadTab && m_lastTabText == text)
        return;
    m_hasReadTab = true;
    m_lastTabText = text;
    if (auto *delegate = m_delegate.get())
        delegate->browserUrlObserverDidSwitchTab(this);
}
