#include "NotificationServerCapabilities.h"

#include "Infrastructures/Logger.h"
#include "NotificationService.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <utility>

NotificationServerCapabilities::NotificationServerCapabilities(const QDBusConnection &connection, QObject *parent)
    : QObject(parent)
    , m_connection(connection)
{
    auto *ownerWatcher = new QDBusServiceWatcher(NotificationService::name, m_connection,
                                                 QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(ownerWatcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &, const QString &newOwner) { handleOwnerChanged(newOwner); });
}

void NotificationServerCapabilities::whenKnown(std::function<void()> then)
{
    if (m_known) {
        then();
        return;
    }
    m_waiting.push_back(std::move(then));
    if (!m_asking)
        ask();
}

bool NotificationServerCapabilities::mayRenderBodyMarkup() const
{
    // A server that failed to answer, or did not answer in time, may still
    // render a link or a local picture named in the body.
    return !m_capabilities || m_capabilities->contains(QStringLiteral("body-markup"));
}

void NotificationServerCapabilities::ask()
{
    m_asking = true;
    const QDBusMessage call = QDBusMessage::createMethodCall(NotificationService::name, NotificationService::path,
                                                             NotificationService::interface,
                                                             QStringLiteral("GetCapabilities"));
    auto *watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, owner = m_owner](QDBusPendingCallWatcher *finished) {
                finished->deleteLater();
                if (owner != m_owner)
                    return;
                const QDBusPendingReply<QStringList> reply = *finished;
                if (reply.isError()) {
                    LOG_ERROR(QStringLiteral("Failed to ask the notification server: ") + reply.error().message());
                    settle(std::nullopt);
                    return;
                }
                settle(reply.value());
            });
}

void NotificationServerCapabilities::settle(std::optional<QStringList> capabilities)
{
    m_capabilities = std::move(capabilities);
    m_known = true;
    m_asking = false;
    const std::vector<std::function<void()>> waiting = std::exchange(m_waiting, {});
    for (const std::function<void()> &then : waiting)
        then();
}

void NotificationServerCapabilities::handleOwnerChanged(const QString &newOwner)
{
    ++m_owner;
    m_capabilities.reset();
    m_known = false;
    m_asking = false;
    // A new server is asked at once, so that the next notification need not
    // wait for its answer. With the service gone, waiting notifications are
    // still owed an answer: asking may start a server, or fails at once.
    if (!newOwner.isEmpty() || !m_waiting.empty())
        ask();
}
