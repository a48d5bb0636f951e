#pragma once

#include "Infrastructures/Http/HttpSession.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>

class NdgrRequestThrottle;

// Owns the HTTP sessions of one comment-stream connection and hands them out
// as leases with a generation number. A session that has served requests for
// `maximumSessionAge` seconds is replaced before the next request, and a
// request that timed out gets a fresh session before it is tried again, so a
// stalled connection of the old session is not reused. Replaced sessions are
// finished and invalidated only when their last request has ended. Holding
// the connection's readers and throttle too, one shutdown stops it all.
// Main thread only.
class NdgrTransport
{
public:
    class Lease
    {
    public:
        Lease(std::shared_ptr<HttpSession> session, int generation, double createdAt)
            : m_session(std::move(session)), m_generation(generation), m_createdAt(createdAt)
        {
        }
        const std::shared_ptr<HttpSession> &session() const { return m_session; }
        int generation() const { return m_generation; }
        double createdAt() const { return m_createdAt; }

        // Kept by the readers: requests now running on the lease, and
        // whether one has ever started on it.
        int activeReaders = 0;
        bool hasStartedRequest = false;

    private:
        const std::shared_ptr<HttpSession> m_session;
        const int m_generation;
        const double m_createdAt;
    };

    using Clock = std::function<double()>;
    using Report = std::function<void(const QString &)>;
    using CancelReader = std::function<void()>;

    NdgrTransport(std::shared_ptr<NdgrRequestThrottle> throttle, double maximumSessionAge,
                  HttpSessionConfiguration configuration, Clock clock = {});
    NdgrTransport(const NdgrTransport &) = delete;
    NdgrTransport &operator=(const NdgrTransport &) = delete;

    // The lease for the next request, renewed first when it has grown too old.
    std::shared_ptr<Lease> acquireLease(const Report &report);

    // A request on `lease` timed out and asks for a fresh session; only the
    // first such request of a lease renews it.
    void renewAfterTimeout(const std::shared_ptr<Lease> &lease, const Report &report);

    // Invalidates a replaced lease's session once no request runs on it.
    void releaseRetired(const std::shared_ptr<Lease> &lease);

    void shutdown();

    // The connection's running readers, each with the way to cancel it.
    void addReader(const QUuid &id, CancelReader cancel) { m_readers.insert(id, std::move(cancel)); }
    void removeReader(const QUuid &id) { m_readers.remove(id); }
    int readerCount() const { return int(m_readers.size()); }

    bool acceptsRequests() const { return m_acceptsRequests; }
    void setAcceptsRequests(bool accepts) { m_acceptsRequests = accepts; }

    const std::shared_ptr<NdgrRequestThrottle> &throttle() const { return m_throttle; }
    double maximumSessionAge() const { return m_maximumSessionAge; }
    const std::shared_ptr<Lease> &current() const { return m_current; }
    const QList<std::shared_ptr<Lease>> &retired() const { return m_retired; }

    // A session of the connection: requests wait to be resumed, and every
    // attempt passes the throttle.
    static std::shared_ptr<HttpSession> makeSession(HttpSessionConfiguration configuration,
                                                    const std::shared_ptr<NdgrRequestThrottle> &throttle);

private:
    void renew();

    const std::shared_ptr<NdgrRequestThrottle> m_throttle;
    const double m_maximumSessionAge;
    const HttpSessionConfiguration m_configuration;
    const Clock m_clock;
    std::shared_ptr<Lease> m_current;
    QList<std::shared_ptr<Lease>> m_retired;
    QHash<QUuid, CancelReader> m_readers;
    bool m_acceptsRequests = true;
};
