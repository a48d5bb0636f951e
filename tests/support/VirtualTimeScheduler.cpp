/*
 * Drives a manually advanced clock from the Qt event loop. schedule() queues work in `m_clock` and
 * starts up to two timers: `m_dueRunner` runs work that is due at once, while `m_quietCheck` polls
 * for idleness and advances the clock to the next due time. An application-wide event filter
 * counts the activity that checkQuiet() compares between polls. The application object has to
 * exist before a scheduler is constructed.
 */
#include "VirtualTimeScheduler.h"

#include <QCoreApplication>
#include <QEvent>

namespace {

// Turns of the loop in a row without an event before the clock may jump: a
// socket that became readable is served within one of them.
constexpr int quietTurnsBeforeJump = 3;
constexpr int quietCheckIntervalMs = 5;

} // namespace

std::shared_ptr<VirtualTimeScheduler> VirtualTimeScheduler::create(const QDateTime &wallStart, int quietMs)
{
    return std::make_shared<VirtualTimeScheduler>(wallStart, quietMs);
}

VirtualTimeScheduler::VirtualTimeScheduler(const QDateTime &wallStart, int quietMs)
    : m_clock(1000.0)
    , m_start(m_clock.now())
    , m_wallStart(QDateTime::fromSecsSinceEpoch(wallStart.toSecsSinceEpoch(), Qt::UTC))
    , m_quietMs(quietMs)
{
    m_dueRunner.setSingleShot(true);
    m_dueRunner.setInterval(0);
    QObject::connect(&m_dueRunner, &QTimer::timeout, this, [this] { runDue(); });
    m_quietCheck.setInterval(quietCheckIntervalMs);
    QObject::connect(&m_quietCheck, &QTimer::timeout, this, [this] { checkQuiet(); });
    QCoreApplication::instance()->installEventFilter(this);
    m_quietFor.start();
}

VirtualTimeScheduler::~VirtualTimeScheduler()
{
    // The application object may already have been destroyed.
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

ScheduledWork VirtualTimeScheduler::schedule(double seconds, std::function<void()> work)
{
    ScheduledWork scheduled = m_clock.schedule(seconds, std::move(work));
    if (seconds <= 0)
        m_dueRunner.start();
    if (!m_quietCheck.isActive())
        m_quietCheck.start();
    return scheduled;
}

std::function<QDateTime()> VirtualTimeScheduler::wallClock() const
{
    // A weak reference, so a stored wall clock does not keep the scheduler alive. It locks only if
    // a shared_ptr owns the object, as after create().
    std::weak_ptr<const VirtualTimeScheduler> weak = weak_from_this();
    return [weak] {
        const auto clock = weak.lock();
        return clock ? clock->wallTime() : QDateTime::currentDateTimeUtc();
    };
}

QDateTime VirtualTimeScheduler::wallTime() const
{
    // With a start of 1000.0 and now() at 1002.5, this adds 2500 ms.
    return m_wallStart.addMSecs(qint64((now() - m_start) * 1000.0));
}

bool VirtualTimeScheduler::eventFilter(QObject *watched, QEvent *event)
{
    // The scheduler's own timers must not count: the quiet check's ticks alone would keep the
    // thread looking busy forever.
    if (watched != &m_dueRunner && watched != &m_quietCheck)
        ++m_events;
    return QObject::eventFilter(watched, event);
}

void VirtualTimeScheduler::runDue()
{
    m_clock.runDue();
    noteOwnWork();
}

void VirtualTimeScheduler::noteOwnWork()
{
    // What the work started (requests, writes) has yet to show up as events.
    ++m_events;
    if (m_clock.pendingCount() == 0)
        m_quietCheck.stop();
}

void VirtualTimeScheduler::checkQuiet()
{
    if (m_events != m_eventsSeen) {
        m_eventsSeen = m_events;
        m_quietTurns = 0;
        m_quietFor.restart();
        return;
    }
    // Both conditions are needed. After a long blocking call the time has passed although the loop
    // has not turned; with the default 25 ms, three 5 ms ticks alone come too early.
    if (++m_quietTurns < quietTurnsBeforeJump || m_quietFor.elapsed() < m_quietMs)
        return;
    const double due = m_clock.nextDueIn();
    // A negative value means that nothing is scheduled, so polling stops until schedule() starts
    // it again.
    if (due < 0) {
        m_quietCheck.stop();
        return;
    }
    m_skipped += due;
    ++m_jumps;
    m_clock.advance(due);
    noteOwnWork();
}
