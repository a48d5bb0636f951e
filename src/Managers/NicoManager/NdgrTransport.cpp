/*
 * Keeps one current lease and a list of retired ones. Age, checked in acquireLease, or a time-out,
 * reported to renewAfterTimeout, moves the current lease to the retired list and puts a session
 * with the next generation number in its place. Readers keep the lease they were given, so
 * requests already running on it go on. As renew can invalidate only an idle lease, releaseRetired
 * has to be called again once a busy lease's activeReaders is back at zero.
 */
#include "NdgrTransport.h"

#include "DiagnosticText.h"
#include "NdgrRequestThrottle.h"
#include "Infrastructures/Async/Scheduler.h"
#include "Infrastructures/Http/HttpError.h"
#include "Infrastructures/MainThread.h"

NdgrTransport::NdgrTransport(std::shared_ptr<NdgrRequestThrottle> throttle, double maximumSessionAge,
                             HttpSessionConfiguration configuration, Clock clock)
    : m_throttle(std::move(throttle))
    , m_maximumSessionAge(maximumSessionAge)
    , m_configuration(std::move(configuration))
    , m_clock(clock ? std::move(clock) : Clock(systemUptime))
{
    MainThread::require("NdgrTransport");
    m_current = std::make_shared<Lease>(makeSession(m_configuration, m_throttle), 1, m_clock());
}

std::shared_ptr<HttpSession> NdgrTransport::makeSession(HttpSessionConfiguration configuration,
                                                        const std::shared_ptr<NdgrRequestThrottle> &throttle)
{
    // The reader resumes each request once its time-out is attached.
    configuration.startRequestsImmediately = false;
    return HttpSession::create(std::move(configuration), throttle);
}

std::shared_ptr<NdgrTransport::Lease> NdgrTransport::acquireLease(const Report &report)
{
    const double age = m_clock() - m_current->createdAt();
    // The limit itself counts as too old: with a maximum of 60, a lease created at 100 is still
    // handed out at 159.9 and replaced at 160.
    if (age >= m_maximumSessionAge) {
        const auto old = m_current;
        renew();
        if (report)
            report(QStringLiteral("通信接続を予防更新: 世代=") + QString::number(old->generation())
                   + QStringLiteral("→") + QString::number(m_current->generation())
                   + QStringLiteral(", 理由=Session使用期限, 経過=") + DiagnosticText::fixed(age, 3)
                   + QStringLiteral("秒, 上限=") + DiagnosticText::shortest(m_maximumSessionAge)
                   + QStringLiteral("秒, 並行受信=") + QString::number(old->activeReaders)
                   + QStringLiteral("件は旧Sessionで受信を継続"));
    }
    return m_current;
}

void NdgrTransport::renewAfterTimeout(const std::shared_ptr<Lease> &lease, const Report &report)
{
    // If two requests on generation 3 time out, the first makes generation 4; the second then
    // holds a lease that is no longer current and only logs 3→4.
    if (lease == m_current) {
        renew();
        if (report)
            report(QStringLiteral("通信接続を更新: 世代=") + QString::number(lease->generation())
                   + QStringLiteral("→") + QString::number(m_current->generation())
                   + QStringLiteral(", タイムアウト後の再試行に新しいURLSessionを使用, 並行受信は継続"));
        return;
    }
    if (report)
        report(QStringLiteral("通信接続は更新済み: 世代=") + QString::number(lease->generation())
               + QStringLiteral("→") + QString::number(m_current->generation())
               + QStringLiteral(", 他のHTTPが作成したURLSessionを使用"));
}

void NdgrTransport::renew()
{
    const auto old = m_current;
    // The old lease must be listed as retired and replaced as current before releaseRetired, which
    // ignores a current or unlisted lease.
    m_retired.append(old);
    m_current = std::make_shared<Lease>(makeSession(m_configuration, m_throttle), old->generation() + 1, m_clock());
    releaseRetired(old);
}

void NdgrTransport::releaseRetired(const std::shared_ptr<Lease> &lease)
{
    // A lease goes once it is no longer current and its last request has
    // ended, whichever comes last; and only once.
    if (!lease || lease == m_current || lease->activeReaders != 0 || !m_retired.contains(lease))
        return;
    m_retired.removeAll(lease);
    lease->session()->finishTasksAndInvalidate();
}

void NdgrTransport::shutdown()
{
    MainThread::require("NdgrTransport::shutdown");
    m_acceptsRequests = false;
    if (m_throttle)
        m_throttle->stop(HttpError::explicitlyCancelled());
    // values() gives a copy, so a cancel callback may call removeReader without disturbing this
    // loop.
    const QList<CancelReader> readers = m_readers.values();
    for (const CancelReader &cancel : readers)
        if (cancel)
            cancel();
    QList<std::shared_ptr<Lease>> leases = m_retired;
    leases.append(m_current);
    for (const auto &lease : leases)
        lease->session()->cancelAllRequests();
}
