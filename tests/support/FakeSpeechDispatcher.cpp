#include "FakeSpeechDispatcher.h"

#include "Infrastructures/ThreadHandOff.h"

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <atomic>

namespace {

const char addressVariable[] = "SPEECHD_ADDRESS";

// SSIP event codes, sent to clients that asked for notifications.
constexpr int beginEvent = 701;
constexpr int endEvent = 702;
constexpr int cancelEvent = 703;

} // namespace

// The protocol side, living on the fake's thread. Lines end in CR LF; a reply
// is one or more lines "NNN-data" closed by "NNN text"; the text to speak
// follows SPEAK as lines up to a lone ".".
class FakeSpeechDispatcher::Service : public QObject
{
public:
    Service(FakeSpeechDispatcher &owner, Behaviour behaviour) : m_owner(owner), m_behaviour(behaviour) {}

    bool listen(const QString &path)
    {
        m_server = new QLocalServer(this);
        connect(m_server, &QLocalServer::newConnection, this, [this] { accept(); });
        return m_server->listen(path);
    }

private:
    struct Client
    {
        QByteArray buffer;
        bool receivingText = false;
        QStringList textLines;
        int soundingMessage = 0;
    };

    void accept()
    {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            m_owner.record([](Record &record) { ++record.connections; });
            if (m_behaviour == Behaviour::silent)
                continue;
            auto client = std::make_shared<Client>();
            connect(socket, &QLocalSocket::readyRead, this, [this, socket, client] { read(socket, *client); });
        }
    }

    void read(QLocalSocket *socket, Client &client)
    {
        client.buffer += socket->readAll();
        qsizetype end;
        while ((end = client.buffer.indexOf("\r\n")) >= 0) {
            const QString line = QString::fromUtf8(client.buffer.left(end));
            client.buffer.remove(0, end + 2);
            handle(socket, client, line);
        }
    }

    void handle(QLocalSocket *socket, Client &client, const QString &line)
    {
        if (client.receivingText) {
            if (line == QLatin1String("."))
                queueMessage(socket, client);
            else
                client.textLines << (line.startsWith(QLatin1String("..")) ? line.mid(1) : line);
            return;
        }
        const QString command = line.toUpper();
        if (command.startsWith(QLatin1String("SET SELF CLIENT_NAME "))) {
            const QString name = line.section(QLatin1Char(' '), 3).remove(QLatin1Char('"'));
            m_owner.record([name](Record &record) { record.clientNames << name; });
            reply(socket, "208 OK CLIENT NAME SET");
        } else if (command == QLatin1String("SPEAK")) {
            client.receivingText = true;
            reply(socket, "230 OK RECEIVING DATA");
        } else if (command.startsWith(QLatin1String("LIST OUTPUT_MODULES"))) {
            reply(socket, "250-espeak-ng\r\n250 OK MODULE LIST SENT");
        } else if (command.startsWith(QLatin1String("GET OUTPUT_MODULE"))) {
            reply(socket, "251-espeak-ng\r\n251 OK GET RETURNED");
        } else if (command.startsWith(QLatin1String("LIST SYNTHESIS_VOICES"))) {
            reply(socket, "249-Japanese\tja\tnone\r\n249-English\ten\tnone\r\n249 OK VOICE LIST SENT");
        } else if (command.startsWith(QLatin1String("GET "))) {
            reply(socket, "251-0\r\n251 OK GET RETURNED");
        } else if (command.startsWith(QLatin1String("CANCEL"))) {
            m_owner.record([](Record &record) { ++record.cancels; });
            reply(socket, "210 OK CANCELED");
            if (client.soundingMessage)
                event(socket, cancelEvent, std::exchange(client.soundingMessage, 0), "CANCELED");
        } else if (command == QLatin1String("QUIT")) {
            reply(socket, "231 HAPPY HACKING");
            socket->disconnectFromServer();
        } else {
            reply(socket, "200 OK");
        }
    }

    void queueMessage(QLocalSocket *socket, Client &client)
    {
        client.receivingText = false;
        const QString text = std::exchange(client.textLines, {}).join(QLatin1Char('\n'));
        m_owner.record([text](Record &record) { record.spokenTexts << text; });
        const int message = ++m_lastMessage;
        reply(socket, QByteArray::number(message).prepend("225-") + "\r\n225 OK MESSAGE QUEUED");
        if (m_behaviour == Behaviour::neverBegins)
            return;
        event(socket, beginEvent, message, "BEGIN");
        if (m_behaviour == Behaviour::speaksToTheEnd)
            event(socket, endEvent, message, "END");
        else
            client.soundingMessage = message;
    }

    static void reply(QLocalSocket *socket, const QByteArray &lines)
    {
        socket->write(lines + "\r\n");
    }

    static void event(QLocalSocket *socket, int code, int message, const char *name)
    {
        const QByteArray prefix = QByteArray::number(code);
        reply(socket, prefix + '-' + QByteArray::number(message) + "\r\n" + prefix + "-1\r\n" + prefix + ' ' + name);
    }

    FakeSpeechDispatcher &m_owner;
    const Behaviour m_behaviour;
    QLocalServer *m_server = nullptr;
    int m_lastMessage = 0;
};

FakeSpeechDispatcher::FakeSpeechDispatcher(Behaviour behaviour)
    : m_previousAddress(qgetenv(addressVariable))
    , m_hadAddress(qEnvironmentVariableIsSet(addressVariable))
    , m_thread(new QThread)
    , m_service(new Service(*this, behaviour))
{
    const QString path = m_directory.filePath(QStringLiteral("speechd.sock"));
    m_address = QStringLiteral("unix_socket:") + path;
    m_thread->setObjectName(QStringLiteral("fake speech service"));
    m_service->moveToThread(m_thread);
    m_thread->start();
    std::atomic<bool> listening{false};
    QMetaObject::invokeMethod(
        m_service, ThreadHandOff::wrap([this, path, &listening] { listening = m_service->listen(path); }),
        Qt::BlockingQueuedConnection);
    if (!listening)
        qFatal("the fake speech service cannot listen at %s", qPrintable(path));
    qputenv(addressVariable, m_address.toUtf8());
}

FakeSpeechDispatcher::~FakeSpeechDispatcher()
{
    if (m_hadAddress)
        qputenv(addressVariable, m_previousAddress);
    else
        qunsetenv(addressVariable);
    QMetaObject::invokeMethod(
        m_service, ThreadHandOff::wrap([service = m_service] { delete service; }), Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

QString FakeSpeechDispatcher::address() const
{
    return m_address;
}

int FakeSpeechDispatcher::connectionCount() const
{
    std::lock_guard lock(m_mutex);
    return m_record.connections;
}

QStringList FakeSpeechDispatcher::clientNames() const
{
    std::lock_guard lock(m_mutex);
    return m_record.clientNames;
}

QStringList FakeSpeechDispatcher::spokenTexts() const
{
    std::lock_guard lock(m_mutex);
    return m_record.spokenTexts;
}

int FakeSpeechDispatcher::cancelCount() const
{
    std::lock_guard lock(m_mutex);
    return m_record.cancels;
}

void FakeSpeechDispatcher::record(const std::function<void(Record &)> &change)
{
    {
        std::lock_guard lock(m_mutex);
        change(m_record);
    }
    // Wakes a main thread that waits in its event loop for this change.
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [] {}, Qt::QueuedConnection);
}
