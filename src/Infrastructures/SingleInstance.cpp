#include "SingleInstance.h"

#include "BuildConfig.h"
#include "Logger.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <algorithm>
#include <unistd.h>

namespace {

constexpr char relaunchRequest[] = "relaunch\n";
constexpr char relaunchAnswer[] = "ok\n";
// A peer that sends more than a request without ending its line is no
// launch of this program.
constexpr qint64 maximumLineLength = 64;
// Between two tries while the lock's holder is starting or ending.
constexpr std::chrono::milliseconds retryInterval{50};

QString fallbackRuntimeFolder()
{
    const QString folder = QDir::tempPath() + QStringLiteral("/" MIVOLTA_APPLICATION_ID "-%1").arg(getuid());
    QDir().mkpath(folder);
    // Someone else's folder under the shared temporary folder is not ours to
    // put a socket in that decides whether this program runs.
    const QFileInfo info(folder);
    if (!info.isDir() || info.ownerId() != getuid())
        return QString();
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return folder;
}

// The same folder reached through another spelling or a symbolic link is
// the same settings: name it by its canonical path.
QString instanceName(const QString &settingsFolder)
{
    QDir().mkpath(settingsFolder);
    const QFileInfo info(settingsFolder);
    const QString path = info.exists() ? info.canonicalFilePath() : QDir::cleanPath(info.absoluteFilePath());
    const QByteArray digest = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral(MIVOLTA_APPLICATION_ID "-") + QString::fromLatin1(digest.left(16));
}

// Runs the event loop until `loop` is quit or `timeout` has passed.
void runFor(QEventLoop &loop, std::chrono::milliseconds timeout)
{
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(std::max(timeout, std::chrono::milliseconds(1)));
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

} // namespace

SingleInstance::SingleInstance(const QString &settingsFolder, QObject *parent)
    : SingleInstance(settingsFolder, Options(), parent)
{
}

SingleInstance::SingleInstance(const QString &settingsFolder, Options options, QObject *parent)
    : QObject(parent)
    , m_runtimeFolder(options.runtimeFolder.isEmpty() ? defaultRuntimeFolder() : options.runtimeFolder)
    , m_name(instanceName(settingsFolder))
    , m_options(std::move(options))
    , m_lock(lockFilePath())
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultRuntimeFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return runtime.isEmpty() ? fallbackRuntimeFolder() : runtime;
}

QString SingleInstance::lockFilePath() const
{
    return m_runtimeFolder + QLatin1Char('/') + m_name + QStringLiteral(".lock");
}

QString SingleInstance::serverPath() const
{
    return m_runtimeFolder + QLatin1Char('/') + m_name + QStringLiteral(".socket");
}

SingleInstance::Outcome SingleInstance::start()
{
    const QDeadlineTimer deadline(m_options.answerTimeout);
    for (;;) {
        // A lock whose holder is gone (a crash, a kill) counts as free.
        if (m_lock.tryLock(0))
            return listen() ? Outcome::running : Outcome::unguarded;
        if (m_lock.error() != QLockFile::LockFailedError) {
            LOG_ERROR(QStringLiteral("cannot take the instance lock ") + lockFilePath());
            return Outcome::unguarded;
        }
        const auto remaining = std::chrono::milliseconds(deadline.remainingTime());
        switch (askRunningInstance(remaining)) {
        case Answer::answered:
            return Outcome::handedOver;
        case Answer::noAnswer:
            return Outcome::unanswered;
        case Answer::noServer:
            break;
        }
        // The holder has not begun to listen yet, or is just ending.
        if (deadline.hasExpired())
            return Outcome::unanswered;
        QEventLoop pause;
        runFor(pause, std::min(retryInterval, std::chrono::milliseconds(deadline.remainingTime())));
    }
}

bool SingleInstance::listen()
{
    // We hold the lock: a socket file left there belongs to a program that
    // is gone.
    QLocalServer::removeServer(serverPath());
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptRelaunches);
    if (m_server->listen(serverPath()))
        return true;
    LOG_ERROR(QStringLiteral("cannot listen for later launches at ") + serverPath() + QStringLiteral(": ")
              + m_server->errorString());
    return false;
}

void SingleInstance::acceptRelaunches()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRelaunchRequest(socket); });
    }
}

void SingleInstance::readRelaunchRequest(QLocalSocket *socket)
{
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > maximumLineLength)
            socket->abort();
        return;
    }
    if (socket->readLine(maximumLineLength + 1) != relaunchRequest) {
        socket->abort();
        return;
    }
    socket->write(relaunchAnswer);
    socket->disconnectFromServer();
    emit relaunched();
}

SingleInstance::Answer SingleInstance::askRunningInstance(std::chrono::milliseconds timeout)
{
    QLocalSocket socket;
    socket.connectToServer(serverPath());
    // A local connection is made by the kernel: it takes no time, also when
    // the program behind it is stopped.
    if (!socket.waitForConnected(int(std::max<qint64>(timeout.count(), 1))))
        return Answer::noServer;
    socket.write(relaunchRequest);
    QEventLoop loop;
    bool disconnected = false;
    connect(&socket, &QLocalSocket::readyRead, &loop, [&] {
        if (socket.canReadLine() || socket.bytesAvailable() > maximumLineLength)
            loop.quit();
    });
    connect(&socket, &QLocalSocket::disconnected, &loop, [&] {
        disconnected = true;
        loop.quit();
    });
    if (!socket.canReadLine())
        runFor(loop, timeout);
    if (socket.canReadLine())
        return socket.readLine(maximumLineLength + 1) == relaunchAnswer ? Answer::answered : Answer::noAnswer;
    // Closed without a word: the program is ending and its lock is about to be free.
    return disconnected ? Answer::noServer : Answer::noAnswer;
}
