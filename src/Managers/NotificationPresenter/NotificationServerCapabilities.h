#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

// What the desktop's notification server says it renders. Each owner of the
// notification service is asked once: when another server takes the service
// over (a restart, another desktop's daemon), that one is asked anew, since
// it may render what the last one showed as text. Main thread only.
class NotificationServerCapabilities : public QObject
{
    Q_OBJECT
public:
    explicit NotificationServerCapabilities(const QDBusConnection &connection, QObject *parent = nullptr);

    // Runs `then` once the current server has answered or failed to answer:
    // at once when it has. Waiting calls run in the order they were made.
    void whenKnown(std::function<void()> then);

    // Whether the server may read a notification's body as markup: unless
    // it told what it renders and markup was not among it.
    bool mayRenderBodyMarkup() const;

private:
    void ask();
    void settle(std::optional<QStringList> capabilities);
    void handleOwnerChanged(const QString &newOwner);

    QDBusConnection m_connection;
    // The current owner's answer; empty while unknown and when it failed.
    std::optional<QStringList> m_capabilities;
    bool m_known = false;
    bool m_asking = false;
    // Counts the owners seen, so that an answer that comes after the owner
    // changed is not taken for the new server's.
    quint64 m_owner = 0;
    std::vector<std::function<void()>> m_waiting;
};
