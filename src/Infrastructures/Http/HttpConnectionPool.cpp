#include "HttpConnectionPool.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <algorithm>

namespace {

struct ManagerDeleter
{
    void operator()(QNetworkAccessManager *manager) const
    {
        // Replies still being torn down may refer to their manager until the
        // next turn; once the application object is gone there is no next turn.
        if (QCoreApplication::instance() && !QCoreApplication::closingDown())
            manager->deleteLater();
        else
            delete manager;
    }
};

} // namespace

struct HttpConnectionPool::Slot::Member
{
    std::unique_ptr<QNetworkAccessManager, ManagerDeleter> manager;
    int transfers = 0;
};

HttpConnectionPool::Slot &HttpConnectionPool::Slot::operator=(Slot &&other) noexcept
{
    if (this != &other) {
        release();
        m_member = std::move(other.m_member);
    }
    return *this;
}

QNetworkAccessManager *HttpConnectionPool::Slot::manager() const
{
    const auto member = m_member.lock();
    return member ? member->manager.get() : nullptr;
}

void HttpConnectionPool::Slot::release()
{
    if (const auto member = m_member.lock())
        --member->transfers;
    m_member.reset();
}

HttpConnectionPool::HttpConnectionPool(int parallelTransfers)
    : m_maximumManagers(std::max(1, (parallelTransfers + transfersPerManager - 1) / transfersPerManager))
{
}

HttpConnectionPool::~HttpConnectionPool() = default;

std::shared_ptr<HttpConnectionPool::Slot::Member> HttpConnectionPool::newMember()
{
    auto member = std::make_shared<Slot::Member>();
    member->manager.reset(new QNetworkAccessManager);
    // Redirects are followed by HttpSessionTask so credentials stay with their origin.
    member->manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // QNAM's own transfer time-out ends a reply as a cancel; ours reports a time-out.
    member->manager->setTransferTimeout(0);
    m_members.push_back(member);
    return member;
}

HttpConnectionPool::Slot HttpConnectionPool::acquire()
{
    const auto withRoom = std::find_if(m_members.begin(), m_members.end(), [](const auto &member) {
        return member->transfers < transfersPerManager;
    });
    std::shared_ptr<Slot::Member> chosen;
    if (withRoom != m_members.end())
        chosen = *withRoom;
    else if (int(m_members.size()) < m_maximumManagers)
        chosen = newMember();
    else
        chosen = *std::min_element(m_members.begin(), m_members.end(), [](const auto &a, const auto &b) {
            return a->transfers < b->transfers;
        });
    ++chosen->transfers;
    return Slot(chosen);
}
