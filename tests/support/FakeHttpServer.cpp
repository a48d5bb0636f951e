/*
 * Runs an HTTP server on the loopback interface and answers from scripts. Each accepted socket
 * gets a FakeHttpConnection, which buffers bytes, cuts out one request at a time and passes it to
 * FakeHttpServer::answer(). That records the request and picks a response from the routes, the
 * default handler or a 404. The connection then plays the steps, or gives a held request to a
 * FakeHttpResponder that writes through the same connection. Until a response is finished m_busy
 * keeps later requests in the buffer, so answers leave in request order. Everything is driven by
 * socket signals and the scheduler, so an event loop must run.
 */
#include "FakeHttpServer.h"

#include "EventLoopWait.h"
#include "Infrastructures/Async/Scheduler.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest/QTest>

namespace {

// A code without an entry still gets a complete status line: 418 goes out as "HTTP/1.1 418
// Status".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

} // namespace

// One client connection: reads requests one after the other and plays the
// script of each answer before reading the next.
class FakeHttpConnection : public QObject
{
public:
    FakeHttpConnection(FakeHttpServer *server, QTcpSocket *socket, int id)
        : QObject(server), m_server(server), m_socket(socket), m_id(id)
    {
        // Takes the socket over from the QTcpServer that created it, so that it lives no longer
        // than this connection.
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this] { readRequests(); });
        connect(socket, &QTcpSocket::disconnected, this, [this] { finishConnection(); });
    }

    int id() const { return m_id; }
    bool isOpen() const { return m_socket && m_socket->state() == QAbstractSocket::ConnectedState; }

    // For a held response's responder.
    void writeRaw(const QByteArray &bytes)
    {
        if (m_socket)
            write(bytes);
    }
    void closeGracefully()
    {
        if (!m_socket)
            return;
        m_socket->flush();
        m_socket->disconnectFromHost();
    }
    void heldResponseEnded()
    {
        // Must be cleared before readRequests(), which parses nothing while a response is in
        // progress. Requests that arrived during the hold are already in m_buffer and are served
        // now.
        m_busy = false;
        if (m_closeAfter) {
            closeGracefully();
            return;
        }
        readRequests();
    }

    void drop()
    {
        // Cancelled first so that a pending delay cannot resume the script on a dropped
        // connection. abort() may already run finishConnection() through the disconnected signal;
        // the second call then finds no socket and does nothing more.
        m_work.cancel();
        if (m_socket)
            m_socket->abort();
        finishConnection();
    }

private:
    void readRequests()
    {
        if (!m_socket)
            return;
        const QByteArray bytes = m_socket->readAll();
        m_server->m_bytesReceived += bytes.size();
        // Bytes are taken in even while a response is playing; only their parsing waits.
        m_buffer.append(bytes);
        while (!m_busy && m_socket) {
            std::optional<FakeHttpRequest> request = takeRequest();
            if (!request)
                return;
            FakeHttpResponse response = m_server->answer(*request);
            if (response.isHeld()) {
                // Set before the taker runs, because the taker may finish the response at once.
                // That leads through heldResponseEnded() back into readRequests(), which serves
                // whatever else is buffered, so nothing is left to do here afterwards.
                m_busy = true;
                auto responder = std::make_shared<FakeHttpResponder>(this, *request);
                if (response.taker())
                    response.taker()(std::move(responder));
                else
                    m_server->hold(std::move(responder));
                return;
            }
            play(std::move(response), request->method == "HEAD");
        }
    }

    // Cuts one complete request off the front of m_buffer, or returns nothing and leaves the
    // buffer untouched until more bytes arrive.
    std::optional<FakeHttpRequest> takeRequest()
    {
        const qsizetype headEnd = m_buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return std::nullopt;
        const QList<QByteArray> lines = m_buffer.left(headEnd).split('\n');
        FakeHttpRequest request;
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        request.httpVersion = requestLine.value(2);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            // The split is on the line feed alone, so trimming also removes the carriage return.
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                request.headers.add(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
        }
        // Text that is not a number converts to 0, which makes a request without a length one
        // without a body.
        const qsizetype length = request.header("Content-Length").toLongLong();
        const qsizetype bodyStart = headEnd + 4;
        // With "Content-Length: 5" and only 3 bytes after the blank line, 3 < 5 holds and the
        // request waits for the next readyRead.
        if (m_buffer.size() - bodyStart < length)
            return std::nullopt;
        request.body = m_buffer.mid(bodyStart, length);
        // Removes just this request, so the start of a following one stays in place for the next
        // call.
        m_buffer.remove(0, bodyStart + length);

        // The host is a placeholder that makes the target a full URL, from which QUrl splits the
        // path and the query.
        const QUrl url = QUrl::fromEncoded("http://fake" + request.target);
        request.path = url.path();
        request.query = QUrlQuery(url);
        request.connectionId = m_id;
        m_closeAfter = request.header("Connection").compare("close", Qt::CaseInsensitive) == 0;
        return request;
    }

    void play(FakeHttpResponse response, bool headOnly)
    {
        m_busy = true;
        m_response = std::move(response);
        m_headOnly = headOnly;
        // For a response that does not answer by itself the headers count as sent, so
        // writeHeaders() stays silent for it.
        m_headersSent = !m_response.answers();
        m_step = 0;
        runSteps();
    }

    // Runs steps until one has to wait or ends the script. A delay comes back here later, and
    // m_step remembers where to go on. Close, reset, hang and flood return with m_busy still set,
    // so no further request is answered on this connection.
    void runSteps()
    {
        using Kind = FakeHttpResponse::Step::Kind;
        const auto &steps = m_response.steps();
        while (m_socket && m_step < steps.size()) {
            // Advanced before the step runs, so that after a delay the callback starts with the
            // following step instead of the same delay.
            const auto &step = steps[m_step++];
            switch (step.kind) {
            case Kind::delay:
                m_work = m_server->scheduler()->schedule(step.seconds, [this] { runSteps(); });
                return;
            case Kind::sendHeaders:
                writeHeaders();
                break;
            case Kind::bytes:
                writeHeaders();
                if (!m_headOnly)
                    write(step.data);
                break;
            case Kind::chunk:
                writeHeaders();
                // An empty piece is skipped in a chunked body, since a chunk of size zero would
                // mark its end.
                if (!m_response.isChunked())
                    write(step.data);
                else if (!step.data.isEmpty())
                    write(chunkOf(step.data));
                break;
            case Kind::endBody:
                endBody();
                break;
            case Kind::raw:
                write(step.data);
                break;
            case Kind::close:
                m_socket->flush();
                m_socket->disconnectFromHost();
                return;
            case Kind::reset:
                m_socket->abort();
                return;
            case Kind::hang:
                return;
            case Kind::flood:
                writeHeaders();
                startFlood(chunkOf(step.data));
                return;
            }
        }
        if (!m_socket)
            return;
        // Completes scripts that did not do so themselves: status(429) has no steps and gets its
        // headers here, and a stream gets its terminating chunk.
        if (m_response.answers()) {
            writeHeaders();
            endBody();
        }
        m_busy = false;
        if (m_closeAfter || m_response.closesAfterResponse()) {
            m_socket->flush();
            m_socket->disconnectFromHost();
            return;
        }
        // Comes last because it may start the next response, which replaces m_response and the
        // steps used above.
        readRequests();
    }

    void writeHeaders()
    {
        if (m_headersSent)
            return;
        m_headersSent = true;
        m_bodyEnded = false;
        HttpHeaders headers = m_response.headers();
        if (m_response.isChunked()) {
            headers.set("Transfer-Encoding", "chunked");
        } else {
            // All body steps are counted, including those still behind a delay:
            // chunk("ab").delay(1).chunk("cde") announces 5 at once. A HEAD answer announces the
            // same length as the full one.
            qsizetype length = 0;
            for (const auto &step : m_response.steps()) {
                if (step.kind == FakeHttpResponse::Step::Kind::bytes
                    || step.kind == FakeHttpResponse::Step::Kind::chunk)
                    length += step.data.size();
            }
            headers.set("Content-Length", QByteArray::number(length));
        }
        if (m_response.closesAfterResponse())
            headers.set("Connection", "close");
        QByteArray head = "HTTP/1.1 " + QByteArray::number(m_response.statusCode()) + " "
            + reasonPhrase(m_response.statusCode()) + "\r\n";
        for (const auto &[name, value] : headers.fields())
            head += name + ": " + value + "\r\n";
        head += "\r\n";
        write(head);
    }

    void endBody()
    {
        // The script may contain endBody() and runSteps() calls it again at the end; the flag
        // keeps the terminating chunk from going out twice.
        if (m_bodyEnded)
            return;
        m_bodyEnded = true;
        if (m_response.isChunked() && !m_headOnly)
            write("0\r\n\r\n");
    }

    void write(const QByteArray &bytes)
    {
        const qint64 written = m_socket->write(bytes);
        // Counts what the socket accepted for sending, not what the client has received.
        if (written > 0)
            m_server->m_bytesSent += written;
    }

    // The size line is hexadecimal and covers the data alone: 26 bytes are announced as "1a".
    static QByteArray chunkOf(const QByteArray &data)
    {
        return QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n";
    }

    // Keeps a few chunks queued on the socket, topping them up as they go out.
    void startFlood(const QByteArray &chunk)
    {
        // A piece of 1000 bytes becomes a chunk of 1007, so the queue is filled up to 4028 bytes,
        // four chunks. The limit keeps memory bounded when the client reads slowly.
        const auto topUp = [this, chunk] {
            while (m_socket && m_socket->bytesToWrite() < 4 * chunk.size())
                write(chunk);
        };
        connect(m_socket, &QTcpSocket::bytesWritten, this, topUp);
        topUp();
    }

    // Can be called repeatedly. The socket is released with deleteLater() because this may run
    // inside one of its own signals.
    void finishConnection()
    {
        m_work.cancel();
        if (m_socket) {
            m_socket->disconnect(this);
            m_socket->deleteLater();
            m_socket = nullptr;
        }
    }

    FakeHttpServer *m_server;
    QPointer<QTcpSocket> m_socket;
    int m_id;
    QByteArray m_buffer;
    bool m_busy = false;
    // Taken from the "Connection" header of the latest parsed request.
    bool m_closeAfter = false;
    bool m_headOnly = false;
    bool m_headersSent = false;
    bool m_bodyEnded = false;
    FakeHttpResponse m_response;
    qsizetype m_step = 0;
    ScheduledWork m_work;
};

FakeHttpResponder::FakeHttpResponder(FakeHttpConnection *connection, FakeHttpRequest request)
    : m_connection(connection), m_request(std::move(request))
{
}

bool FakeHttpResponder::isConnected() const
{
    return m_connection && m_connection->isOpen();
}

void FakeHttpResponder::sendHeaders(int status, const HttpHeaders &headers)
{
    if (m_headersSent || !m_connection)
        return;
    m_headersSent = true;
    HttpHeaders fields = headers;
    // The caller's headers choose the framing: with a Content-Length the pieces go out unchanged,
    // otherwise each is wrapped as a chunk.
    m_chunked = !fields.contains("Content-Length");
    if (m_chunked)
        fields.set("Transfer-Encoding", "chunked");
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + " " + reasonPhrase(status) + "\r\n";
    for (const auto &[name, value] : fields.fields())
        head += name + ": " + value + "\r\n";
    m_connection->writeRaw(head + "\r\n");
}

void FakeHttpResponder::sendChunk(const QByteArray &data)
{
    // Does nothing if headers went out before, so a responder can start directly with a chunk.
    sendHeaders();
    if (!m_connection || m_ended || data.isEmpty())
        return;
    m_connection->writeRaw(m_chunked ? QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n" : data);
}

void FakeHttpResponder::endBody()
{
    sendHeaders();
    if (!m_connection || m_ended)
        return;
    // Set before the connection is told, since heldResponseEnded() may serve the next request
    // before it returns.
    m_ended = true;
    if (m_chunked)
        m_connection->writeRaw("0\r\n\r\n");
    m_connection->heldResponseEnded();
}

void FakeHttpResponder::closeAbruptly()
{
    // The connection is not reported as free, so it answers no further request while it closes.
    m_ended = true;
    if (m_connection)
        m_connection->closeGracefully();
}

void FakeHttpResponder::sendRaw(const QByteArray &bytes)
{
    // Raw bytes replace the status line as well, so a later sendChunk() or endBody() must not put
    // headers after them.
    m_headersSent = true;
    if (m_connection)
        m_connection->writeRaw(bytes);
}

FakeHttpRoute &FakeHttpRoute::respond(FakeHttpResponse response)
{
    m_queue.append(std::move(response));
    return *this;
}

FakeHttpRoute &FakeHttpRoute::always(FakeHttpResponse response)
{
    m_standing = std::move(response);
    return *this;
}

FakeHttpRoute &FakeHttpRoute::handle(Handler handler)
{
    m_handler = std::move(handler);
    return *this;
}

// Queued responses are used up first, one per request. After respond(a).always(b) the first
// request gets a and later ones b. A handler, once set, hides the standing response.
std::optional<FakeHttpResponse> FakeHttpRoute::next(const FakeHttpRequest &request)
{
    if (!m_queue.isEmpty())
        return m_queue.takeFirst();
    if (m_handler)
        return m_handler(request);
    return m_standing;
}

FakeHttpServer::FakeHttpServer(QObject *parent)
    : QObject(parent), m_server(new QTcpServer(this)), m_scheduler(Scheduler::main())
{
    connect(m_server, &QTcpServer::newConnection, this, &FakeHttpServer::acceptConnections);
    // Port 0 lets the system choose a free port, so several servers can run side by side.
    m_server->listen(QHostAddress::LocalHost, 0);
}

FakeHttpServer::~FakeHttpServer()
{
    // Done while the members still exist, because a connection reports to this object from its
    // socket signals and delayed steps.
    closeAllConnections();
}

bool FakeHttpServer::isListening() const
{
    return m_server->isListening();
}

quint16 FakeHttpServer::port() const
{
    return m_server->serverPort();
}

QString FakeHttpServer::origin() const
{
    // Needs a listening server: the port reads as 0 once stopListening() was called.
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

QUrl FakeHttpServer::url(const QString &pathAndQuery) const
{
    return QUrl(origin() + pathAndQuery);
}

FakeHttpRoute &FakeHttpServer::on(const QByteArray &method, const QString &path)
{
    // The pattern is compared literally here, so a repeated call with the same arguments extends
    // the existing route. Routes are held by pointer, which keeps a returned reference valid when
    // the list grows.
    for (auto &[key, route] : m_routes) {
        if (key.first == method && key.second == path)
            return *route;
    }
    m_routes.append({{method, path}, std::make_shared<FakeHttpRoute>()});
    return *m_routes.last().second;
}

void FakeHttpServer::setDefaultHandler(FakeHttpRoute::Handler handler)
{
    m_defaultHandler = std::move(handler);
}

void FakeHttpServer::setScheduler(std::shared_ptr<Scheduler> scheduler)
{
    m_scheduler = scheduler ? std::move(scheduler) : Scheduler::main();
}

QList<FakeHttpRequest> FakeHttpServer::requests(const QString &path) const
{
    QList<FakeHttpRequest> matching;
    for (const auto &request : m_requests) {
        if (request.path == path)
            matching.append(request);
    }
    return matching;
}

bool FakeHttpServer::waitForRequests(int count, int timeoutMs) const
{
    // Waits with the event loop running, which the server needs to receive anything. The count is
    // a target for requestCount(), not a number of further requests.
    return QTest::qWaitFor([&] { return requestCount() >= count; }, timeoutMs);
}

int FakeHttpServer::openConnectionCount() const
{
    return int(std::count_if(m_connections.begin(), m_connections.end(),
                             [](const QPointer<FakeHttpConnection> &c) { return c && c->isOpen(); }));
}

void FakeHttpServer::closeAllConnections()
{
    // Iterates over a copy, so changes to m_connections during a drop cannot disturb the loop.
    const auto connections = m_connections;
    for (const auto &connection : connections) {
        if (connection)
            connection->drop();
    }
}

void FakeHttpServer::stopListening()
{
    m_server->close();
}

void FakeHttpServer::acceptConnections()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        auto *connection = new FakeHttpConnection(this, socket, ++m_connectionCount);
        m_connections.removeIf([](const QPointer<FakeHttpConnection> &c) { return c.isNull(); });
        m_connections.append(connection);
    }
}

bool FakeHttpServer::pathMatches(const QString &pattern, const QString &path)
{
    if (pattern.endsWith(QLatin1Char('*')))
        return path.startsWith(pattern.chopped(1));
    return pattern == path;
}

std::shared_ptr<FakeHttpResponder> FakeHttpServer::takeHeldResponder()
{
    return m_held.isEmpty() ? nullptr : m_held.takeFirst();
}

std::shared_ptr<FakeHttpResponder> FakeHttpServer::waitForHeldResponder(int timeoutMs)
{
    // Empty when none came in time.
    waitUntil([&] { return !m_held.isEmpty(); }, timeoutMs);
    return takeHeldResponder();
}

FakeHttpResponse FakeHttpServer::answer(FakeHttpRequest &request)
{
    request.sequence = ++m_requestCount;
    request.receivedAt = m_scheduler->now();
    request.receivedWallTime = QDateTime::currentDateTimeUtc();
    // Recorded and announced before a response is chosen, so requests without a matching route are
    // listed too.
    m_requests.append(request);
    emit requestReceived(request);

    // Routes are tried in the order they were registered. One that matches but has nothing to
    // give, such as a used-up queue without handler or standing response, lets the search go on.
    for (auto &[key, route] : m_routes) {
        if ((key.first == request.method || key.first == "*") && pathMatches(key.second, request.path)) {
            if (auto response = route->next(request))
                return *response;
        }
    }
    if (m_defaultHandler)
        return m_defaultHandler(request);
    return FakeHttpResponse::text(404, "not found");
}
