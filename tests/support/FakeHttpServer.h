#pragma once

// An in-process, scripted HTTP/1.1 server on 127.0.0.1 for tests: the fake
// of every outside host (comment stream, REST API, pages, token endpoint,
// speech engine). It listens on an ephemeral port, answers by route, and
// records every request it has read.
//
//   FakeHttpServer server;                      // listens at once
//   ServiceHosts / settings -> server.origin()  // "http://127.0.0.1:PORT"
//
//   server.on("GET", "/api/v1/items").respond(FakeHttpResponse::json(200, R"({"a":1})"));
//   server.on("GET", "/view").respond(FakeHttpResponse::status(429).header("Retry-After", "10"))
//                            .respond(FakeHttpResponse::stream().chunk(a).delayMs(20).chunk(b));
//   server.on("POST", "/token").handle([](const FakeHttpRequest &r) {
//       return FakeHttpResponse::json(200, r.body);
//   });
//   server.setDefaultHandler(...);   // otherwise 404
//
//   ... run the code under test ...
//   ASSERT_TRUE(server.waitForRequests(2));
//   EXPECT_EQ(server.requests("/view").size(), 2);
//   EXPECT_EQ(server.requests()[0].query.queryItemValue("at"), "123");
//
// For answers the test writes step by step as the code under test reacts,
// respond with FakeHttpResponse::held() and drive the FakeHttpResponder:
//
//   server.on("GET", "/segment").respond(FakeHttpResponse::held());
//   auto responder = server.waitForHeldResponder();   // the oldest one not yet taken
//   responder->sendHeaders(200);  responder->sendChunk(bytes);  responder->endBody();
//
// A path ending in "*" matches every path that starts with the part before it.
// Mind a Qt trait when counting requests: when a server closes a connection
// before any byte of the answer, the client sends the request once more on a
// new connection by itself (closeWithoutAnswer() is seen twice).
//
// A route answers with its queued responses first (each once, in order), then
// with its handler, then with its standing response (always()). Method "*"
// matches any method. Delays run on the server's Scheduler, which a test may
// replace with a manual one. Every connection has an id, so tests can see
// whether the client reused a connection.

#include "FakeHttpResponse.h"
#include "Infrastructures/Http/HttpHeaders.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUrlQuery>
#include <functional>
#include <memory>
#include <optional>

class QTcpServer;
class Scheduler;
class FakeHttpConnection;

struct FakeHttpRequest
{
    QByteArray method;
    QString path;            // decoded path, without the query
    QUrlQuery query;
    QByteArray target;       // the request target as it came
    QByteArray httpVersion;  // "HTTP/1.1"
    HttpHeaders headers;
    QByteArray body;
    double receivedAt = 0.0; // server scheduler's clock
    QDateTime receivedWallTime;
    int connectionId = 0;    // 1 for the server's first connection
    int sequence = 0;        // 1 for the server's first request

    QByteArray header(const QByteArray &name) const { return headers.value(name); }
};

// The server's end of one held request.
class FakeHttpResponder
{
public:
    const FakeHttpRequest &request() const { return m_request; }
    bool isConnected() const;

    // Status line and header fields; chunked unless the headers give "Content-Length".
    void sendHeaders(int status = 200, const HttpHeaders &headers = {});
    void sendChunk(const QByteArray &data);
    // The terminating chunk; the connection then reads its next request.
    void endBody();
    void closeAbruptly();
    void sendRaw(const QByteArray &bytes);

    FakeHttpResponder(FakeHttpConnection *connection, FakeHttpRequest request);

private:
    QPointer<FakeHttpConnection> m_connection;
    FakeHttpRequest m_request;
    bool m_headersSent = false;
    bool m_chunked = true;
    bool m_ended = false;
};

class FakeHttpRoute
{
public:
    using Handler = std::function<FakeHttpResponse(const FakeHttpRequest &)>;

    // Queues an answer for the next request of this route (each is used once).
    FakeHttpRoute &respond(FakeHttpResponse response);
    // Answers every request of the route once the queue is empty.
    FakeHttpRoute &always(FakeHttpResponse response);
    FakeHttpRoute &handle(Handler handler);

    int queuedResponses() const { return int(m_queue.size()); }

private:
    friend class FakeHttpServer;
    std::optional<FakeHttpResponse> next(const FakeHttpRequest &request);

    QList<FakeHttpResponse> m_queue;
    Handler m_handler;
    std::optional<FakeHttpResponse> m_standing;
};

class FakeHttpServer : public QObject
{
    Q_OBJECT

public:
    explicit FakeHttpServer(QObject *parent = nullptr);
    ~FakeHttpServer() override;

    bool isListening() const;
    quint16 port() const;
    // "http://127.0.0.1:PORT" (no trailing slash), the form ServiceHosts keeps.
    QString origin() const;
    // origin() + path ("/view?x=1").
    QUrl url(const QString &pathAndQuery) const;

    FakeHttpRoute &on(const QByteArray &method, const QString &path);
    void setDefaultHandler(FakeHttpRoute::Handler handler);

    void setScheduler(std::shared_ptr<Scheduler> scheduler);
    std::shared_ptr<Scheduler> scheduler() const { return m_scheduler; }

    QList<FakeHttpRequest> requests() const { return m_requests; }
    QList<FakeHttpRequest> requests(const QString &path) const;
    int requestCount() const { return int(m_requests.size()); }
    void clearRequests() { m_requests.clear(); }
    // Runs the event loop until `count` requests have been recorded in all.
    bool waitForRequests(int count, int timeoutMs = 5000) const;

    // Held requests (FakeHttpResponse::held()) in arrival order, each handed out once.
    std::shared_ptr<FakeHttpResponder> takeHeldResponder();
    std::shared_ptr<FakeHttpResponder> waitForHeldResponder(int timeoutMs = 5000);

    // Bytes read from all connections, complete requests or not.
    qint64 bytesReceived() const { return m_bytesReceived; }
    // Bytes written to all connections, answers to the last byte.
    qint64 bytesSent() const { return m_bytesSent; }

    int connectionCount() const { return m_connectionCount; }
    int openConnectionCount() const;
    // Drops every open connection (a server that goes away).
    void closeAllConnections();
    // Stops listening: later connections are refused.
    void stopListening();

signals:
    void requestReceived(const FakeHttpRequest &request);

private:
    friend class FakeHttpConnection;
    FakeHttpResponse answer(FakeHttpRequest &request);
    void hold(std::shared_ptr<FakeHttpResponder> responder) { m_held.append(std::move(responder)); }
    static bool pathMatches(const QString &pattern, const QString &path);
    void acceptConnections();

    QTcpServer *m_server;
    std::shared_ptr<Scheduler> m_scheduler;
    QList<QPair<QPair<QByteArray, QString>, std::shared_ptr<FakeHttpRoute>>> m_routes;
    FakeHttpRoute::Handler m_defaultHandler;
    QList<FakeHttpRequest> m_requests;
    QList<QPointer<FakeHttpConnection>> m_connections;
    QList<std::shared_ptr<FakeHttpResponder>> m_held;
    int m_connectionCount = 0;
    int m_requestCount = 0;
    qint64 m_bytesReceived = 0;
    qint64 m_bytesSent = 0;
};
