#pragma once

#include <memory>
#include <vector>

class QNetworkAccessManager;

// The network managers behind one session. Qt keeps at most six HTTP/1.1
// connections to a host in one QNetworkAccessManager and holds any further
// request back inside it, unsent, while our time-outs already count. A pool
// meant to run more transfers at once spreads them over as many managers as
// that takes, so none of them waits for a connection; the first manager with
// room is always taken, so that connections are reused where they can be.
// Main thread only.
class HttpConnectionPool
{
public:
    // Transfers one manager runs without any of them waiting, whatever their hosts.
    static constexpr int transfersPerManager = 6;

    // The right to run one transfer on a manager of the pool, given back when
    // released or destroyed. It does not keep the pool alive.
    class Slot
    {
    public:
        Slot() = default;
        Slot(Slot &&other) noexcept = default;
        Slot &operator=(Slot &&other) noexcept;
        ~Slot() { release(); }
        Slot(const Slot &) = delete;
        Slot &operator=(const Slot &) = delete;

        // Null once released, or when the pool is gone.
        QNetworkAccessManager *manager() const;
        void release();

    private:
        friend class HttpConnectionPool;
        struct Member;
        explicit Slot(std::weak_ptr<Member> member) : m_member(std::move(member)) {}
        std::weak_ptr<Member> m_member;
    };

    // At least `parallelTransfers` transfers run at once without waiting: the
    // pool grows to as many managers as that takes and no further, after
    // which a transfer goes to the least busy manager and may wait inside Qt.
    explicit HttpConnectionPool(int parallelTransfers);
    ~HttpConnectionPool();
    HttpConnectionPool(const HttpConnectionPool &) = delete;
    HttpConnectionPool &operator=(const HttpConnectionPool &) = delete;

    Slot acquire();

private:
    std::shared_ptr<Slot::Member> newMember();

    const int m_maximumManagers;
    std::vector<std::shared_ptr<Slot::Member>> m_members;
};
