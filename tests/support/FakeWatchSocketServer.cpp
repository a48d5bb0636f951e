/*
 * Accepts WebSocket connections on a loopback port, records their text frames and lets a test
 * answer, close or break each one. A connection's index is its place in a list that only grows, so
 * it stays valid after the client has gone. Calls with an unknown index do nothing or return an
 * empty value.
 */
#include "FakeWatchSocketServer.h"

#include <QHostAddress>
#include <QNetworkRequest>
#include <QWebSocket>
#include <QWebSocketServer>

FakeWatchSocketServer::FakeWatchSocketServer(QObject *parent)
    : QObject(parent)
    , m_server(std::make_unique<QWebSocketServer>(QStringLiteral("fake watch socket"), QWebSocketServer::NonSecureMode))
{
    // Port 0 lets the system choose a free port, which url() reads back.
    m_server->listen(QHostAddress::LocalHost, 0);
    connect(m_server.get(), &QWebSocketServer::newConnection, this, &FakeWatchSocketServer::acceptPending);
}

FakeWatchSocketServer::~FakeWatchSocketServer()
{
    for (QWebSocket *client : std::as_const(m_clients)) {
        if (client) {
            // Cuts the signals first, so nothing reaches this object while abort() tears the
            // connection down.
            client->disconnect(this);
            client->abort();
        }
    }
    // The sockets are children of the server; deleting them here, while it still exists, removes
    // them from it, so they are not deleted twice.
    qDeleteAll(m_clients);
}

QUrl FakeWatchSocketServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("ws://127.0.0.1:%1%2").arg(m_server->serverPort()).arg(path));
}

void FakeWatchSocketServer::acceptPending()
{
    // Several connections may be waiting, so take them until the queue returns null.
    while (QWebSocket *socket = m_server->nextPendingConnection()) {
        // Read before the append, so the first client gets index 0; the handler below keeps its
        // own copy.
        const int index = int(m_clients.size());
        m_clients.append(socket);
        connect(socket, &QWebSocket::textMessageReceived, this, [this, index](const QString &text) {
            // Recorded before the signal and the callback, so both already find the frame in
            // received().
            m_received.append({index, text});
            emit textReceived(index, text);
            if (onText)
                onText(index, text);
        });
        emit clientConnected(index);
        if (onConnected)
            onConnected(index);
    }
}

QStringList FakeWatchSocketServer::receivedTexts(int client) const
{
    QStringList texts;
    for (const Frame &frame : m_received) {
        // Any negative index, such as the default -1, selects the frames of all clients.
        if (client < 0 || frame.client == client)
            texts << frame.text;
    }
    return texts;
}

QString FakeWatchSocketServer::handshakeHeader(int client, const QByteArray &name) const
{
    if (client < 0 || client >= m_clients.size())
        return {};
    return QString::fromUtf8(m_clients[client]->request().rawHeader(name));
}

QUrl FakeWatchSocketServer::requestUrl(int client) const
{
    if (client < 0 || client >= m_clients.size())
        return {};
    return m_clients[client]->request().url();
}

bool FakeWatchSocketServer::isOpen(int client) const
{
    return client >= 0 && client < m_clients.size() && m_clients[client]->state() == QAbstractSocket::ConnectedState;
}

void FakeWatchSocketServer::send(int client, const QString &text)
{
    if (client >= 0 && client < m_clients.size())
        m_clients[client]->sendTextMessage(text);
}

void FakeWatchSocketServer::sendBinary(int client, const QByteArray &bytes)
{
    if (client >= 0 && client < m_clients.size())
        m_clients[client]->sendBinaryMessage(bytes);
}

void FakeWatchSocketServer::sendToLatest(const QString &text)
{
    // With no clients the index is -1, which send() ignores.
    send(int(m_clients.size()) - 1, text);
}

void FakeWatchSocketServer::close(int client, QWebSocketProtocol::CloseCode code, const QString &reason)
{
    if (client >= 0 && client < m_clients.size())
        m_clients[client]->close(code, reason);
}

void FakeWatchSocketServer::drop(int client)
{
    if (client >= 0 && client < m_clients.size())
        m_clients[client]->abort();
}
