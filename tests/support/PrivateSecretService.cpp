/*
 * Starts a keyring daemon as a child process, unlocks it through standard input and waits until
 * its name appears on the session bus. The returned object owns the process and stops it when
 * destroyed.
 */
#include "PrivateSecretService.h"

#include "EventLoopWait.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

std::unique_ptr<PrivateSecretService> PrivateSecretService::start()
{
    std::unique_ptr<PrivateSecretService> service(new PrivateSecretService);
    QProcess &daemon = service->m_daemon;
    daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    daemon.start(QStringLiteral("gnome-keyring-daemon"),
                 {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
    if (!daemon.waitForStarted(5000))
        return nullptr;
    // --unlock reads the new keyring's password from standard input.
    daemon.write("mivolta-test-password");
    // Closing the channel gives the daemon end of input after the password.
    daemon.closeWriteChannel();
    // A started process is not yet reachable, so the bus is polled for up to 10 seconds.
    const bool registered = waitUntil(
        [] { return QDBusConnection::sessionBus().interface()->isServiceRegistered(QString::fromLatin1(busName)).value(); },
        10000);
    // On a timeout the local pointer destroys the service, which stops the daemon.
    return registered ? std::move(service) : nullptr;
}

PrivateSecretService::~PrivateSecretService()
{
    m_daemon.terminate();
    m_daemon.waitForFinished(5000);
}
