#include "FakeSecretService.h"

namespace {
const QString serviceName = QStringLiteral("org.freedesktop.secrets");
} // namespace

FakeSecretService::FakeSecretService(Behaviour behaviour, const QString &connectionName)
    : m_behaviour(behaviour)
    , m_connectionName(connectionName)
    , m_connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName))
{
}

FakeSecretService::~FakeSecretService()
{
    if (m_connection.isConnected()) {
        m_connection.unregisterService(serviceName);
        m_connection.unregisterObject(QStringLiteral("/"), QDBusConnection::UnregisterTree);
    }
    m_connection = QDBusConnection(QString());
    QDBusConnection::disconnectFromBus(m_connectionName);
}

bool FakeSecretService::registerService()
{
    return m_connection.isConnected()
        && m_connection.registerVirtualObject(QStringLiteral("/"), &m_object, QDBusConnection::SubPath)
        && m_connection.registerService(serviceName);
}

bool FakeSecretService::Object::handleMessage(const QDBusMessage &message, const QDBusConnection &)
{
    if (message.type() != QDBusMessage::MethodCallMessage)
        return false;
    m_service.answer(message);
    return true;
}

void FakeSecretService::answer(const QDBusMessage &message)
{
    ++m_callCount;
    switch (m_behaviour) {
    case Behaviour::refuse:
        m_connection.send(message.createErrorReply(QDBusError::Failed, QString::fromLatin1(refusal)));
        break;
    case Behaviour::silent:
        // Kept so the caller's call stays open until this service goes.
        m_held.append(message);
        break;
    }
}
