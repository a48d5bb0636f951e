#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWebSocketProtocol>
#include <functional>
#include <memory>

class QWebSocket;
class QWebSocketServer;

// A scripted watch-socket server on 127.0.0.1 (ephemeral port) for tests.
//
//   FakeWatchSocketServer server;
//   server.onText = [&](int client, const QString &frame) {
//       if (frame.contains("startWatching")) server.send(client, seatFrame);
//   };
//   ... connect a client to server.url() ...
//   ASSERT_TRUE(waitUntil([&] { return server.received().size() == 1; }));
//   server.close(client, QWebSocketProtocol::CloseCodeNormal);   // or drop(client)
//
// Every received text frame is recorded with the index of its connection.
class FakeWatchSocketServer : public QObject
{
    Q_OBJECT
public:
    struct Frame {
        int client;
        QString text;
    };

    explicit FakeWatchSocketServer(QObject *parent = nullptr);
    ~FakeWatchSocketServer() override;

    // ws://127.0.0.1:PORT/ plus the given path.
    QUrl url(const QString &path = QStringLiteral("/watch")) const;

    int connectionCount() const { return int(m_clients.size()); }
    const QList<Frame> &received() const { return m_received; }
    QStringList receivedTexts(int client = -1) const;
    // Request headers of each connection's handshake ("User-Agent" etc.).
    QString handshakeHeader(int client, const QByteArray &name) const;
    // The address a connection asked for in its handshake (path and query).
    QUrl requestUrl(int client) const;
    bool isOpen(int client) const;

    void send(int client, const QString &text);
    void sendBinary(int client, const QByteArray &bytes);
    void sendToLatest(const QString &text);
    void close(int client, QWebSocketProtocol::CloseCode code, const QString &reason = {});
    // Drops the TCP connection without a closing handshake.
    void drop(int client);

    std::function<void(int client, const QString &text)> onText;
    std::function<void(int client)> onConnected;

signals:
    void textReceived(int client, const QString &text);
    void clientConnected(int client);

private:
    void acceptPending();

    std::unique_ptr<QWebSocketServer> m_server;
    QList<QWebSocket *> m_clients;
    QList<Frame> m_received;
};
