/*
 * Puts a notification server on the session bus over a private connection, records each Notify
 * call and hands out ids. Calls can arrive only after registerService() has succeeded.
 */
#include "FakeNotificationServer.h"

namespace {
const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
} // namespace

FakeNotificationServer::FakeNotificationServer(const QString &connectionName, QObject *parent)
    : QObject(parent)
    , m_connectionName(connectionName)
    , m_connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName))
{
}

FakeNotificationServer::~FakeNotificationServer()
{
    unregisterService();
    // Drops this object's own reference first: Qt keeps a named connection open while a
    // QDBusConnection still refers to it.
    m_connection = QDBusConnection(QString());
    QDBusConnection::disconnectFromBus(m_connectionName);
}

bool FakeNotificationServer::registerService()
{
    // The object is exported before the name is claimed, so a client that sees the name finds the
    // object.
    return m_connection.isConnected()
        && m_connection.registerObject(path, this, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals)
        && m_connection.registerService(service);
}

void FakeNotificationServer::unregisterService()
{
    if (!m_connection.isConnected())
        return;
    m_connection.unregisterService(service);
    m_connection.unregisterObject(path);
}

uint FakeNotificationServer::Notify(const QString &appName, uint replacesId, const QString &, const QString &summary,
                                    const QString &body, const QStringList &actions, const QVariantMap &hints,
                                    int expireTimeout)
{
    // Ids count up from 41, even when replacesId names an earlier notification.
    const uint id = m_nextId++;
    m_notifications.push_back({id, appName, replacesId, summary, body, actions, hints, expireTimeout});
    return id;
}

QStringList FakeNotificationServer::GetCapabilities()
{
    ++m_capabilityRequests;
    // Error replies exist only for calls from the bus. Once one is sent, QtDBus ignores the
    // returned list.
    if (m_refusesCapabilities && calledFromDBus())
        sendErrorReply(QDBusError::Failed, QStringLiteral("capabilities unavailable"));
    return m_capabilities;
}
