#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <vector>

// A desktop notification server (org.freedesktop.Notifications) for tests,
// on its own connection to the session bus, so that calls from the code under
// test really cross the bus. Run such tests under dbus-run-session.
class FakeNotificationServer : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Notification {
        uint id;
        QString appName;
        uint replacesId;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout;
    };

    // `connectionName` must be unique among the test's D-Bus connections.
    explicit FakeNotificationServer(const QString &connectionName = QStringLiteral("fake-notification-server"),
                                    QObject *parent = nullptr);
    ~FakeNotificationServer() override;

    // Takes the well-known name; false when that failed.
    bool registerService();
    void unregisterService();

    void setCapabilities(const QStringList &capabilities) { m_capabilities = capabilities; }
    // GetCapabilities then answers with an error, as a broken server does.
    void refuseCapabilities() { m_refusesCapabilities = true; }
    int capabilityRequests() const { return m_capabilityRequests; }
    const std::vector<Notification> &notifications() const { return m_notifications; }

    // As the server sends them when the user clicks or a notification goes.
    void invokeDefaultAction(uint id) { emit ActionInvoked(id, QStringLiteral("default")); }
    void close(uint id) { emit NotificationClosed(id, 2); }

public slots:
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int expireTimeout);
    QStringList GetCapabilities();
    void CloseNotification(uint id) { close(id); }

signals:
    void ActionInvoked(uint id, const QString &actionKey);
    void NotificationClosed(uint id, uint reason);

private:
    QString m_connectionName;
    QDBusConnection m_connection;
    QStringList m_capabilities{QStringLiteral("actions"), QStringLiteral("body")};
    bool m_refusesCapabilities = false;
    int m_capabilityRequests = 0;
    std::vector<Notification> m_notifications;
    uint m_nextId = 41;
};
