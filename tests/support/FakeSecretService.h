#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QList>
#include <QObject>

// A Secret Service (org.freedesktop.secrets) that never keeps a secret, for
// a *_dbus_test: it owns the name on the session bus, on its own connection,
// and either refuses every call with an error or never answers at all, the
// two ways a broken keyring daemon behaves. Calls from the code under test
// really cross the bus.
//
//   FakeSecretService keyring(FakeSecretService::Behaviour::silent);
//   ASSERT_TRUE(keyring.registerService());
//
// Going away closes the connection, and the bus then answers the held calls
// with an error of its own. The keychain library of the code under test
// keeps talking to the first owner of the name it met: a test program makes
// one such service and changes its behaviour, rather than making another.
class FakeSecretService : public QObject
{
public:
    enum class Behaviour {
        // Every call gets an org.freedesktop.DBus.Error.Failed answer.
        refuse,
        // No call gets any answer.
        silent,
    };

    static constexpr const char *refusal = "The keyring is broken.";

    // `connectionName` must be unique among the test's D-Bus connections.
    explicit FakeSecretService(Behaviour behaviour,
                               const QString &connectionName = QStringLiteral("fake-secret-service"));
    ~FakeSecretService() override;

    // Takes the well-known name; false when that failed.
    bool registerService();

    // For the calls from now on; held calls stay held.
    void setBehaviour(Behaviour behaviour) { m_behaviour = behaviour; }

    // Calls received so far, the held ones included.
    int callCount() const { return m_callCount; }
    // Calls received and never answered.
    int heldCount() const { return int(m_held.size()); }

private:
    class Object : public QDBusVirtualObject
    {
    public:
        explicit Object(FakeSecretService &service) : m_service(service) {}
        QString introspect(const QString &) const override { return {}; }
        bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override;

    private:
        FakeSecretService &m_service;
    };

    void answer(const QDBusMessage &message);

    Behaviour m_behaviour;
    const QString m_connectionName;
    QDBusConnection m_connection;
    Object m_object{*this};
    QList<QDBusMessage> m_held;
    int m_callCount = 0;
};
