/*
 * Checks a scripted HTTP server on the loopback address, both as bytes on the wire and as seen
 * through the application's own HTTP session. A test registers answers for a method and path,
 * sends a request, then compares what arrived with what the server recorded. The raw client serves
 * where framing, partial requests or silence matter; the session serves where the client's
 * handling of an answer matters. Waiting is done by turning the event loop until a condition holds
 * or time runs out, so the waits themselves decide nothing and the checks after them do.
 */
#include "EventLoopWait.h"
#include "FakeHttpServer.h"
#include "Infrastructures/Http/HttpError.h"
#include "Infrastructures/Http/HttpSession.h"
#include "ManualScheduler.h"

#include <QTcpSocket>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace {

// A bare client socket, so the bytes on the wire can be checked as they are.
class RawClient
{
public:
    // Waits for the connection, so that a test can send at once after building the client.
    explicit RawClient(quint16 port)
    {
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        m_socket.waitForConnected(2000);
    }

    void send(const QByteArray &bytes)
    {
        m_socket.write(bytes);
        // Hands the bytes to the system now instead of leaving them in the socket's buffer until
        // the event loop next runs.
        m_socket.flush();
    }

    // Reads until `expected` has arrived in all (or the time is up).
    QByteArray readUntil(const QByteArray &expected, int timeoutMs = 3000)
    {
        // Bytes add up across calls, so text split over several reads is still found. The wait
        // also ends when the connection is gone, so a return does not mean that the expected text
        // came; callers check the returned bytes.
        waitUntil(
            [&] {
                m_received += m_socket.readAll();
                return m_received.contains(expected) || m_socket.state() != QAbstractSocket::ConnectedState;
            },
            timeoutMs);
        // Picks up what came in after the last look, such as bytes that arrived together with the
        // close.
        m_received += m_socket.readAll();
        return m_received;
    }

    bool waitForDisconnect(int timeoutMs = 3000)
    {
        return QTest::qWaitFor([&] { return m_socket.state() == QAbstractSocket::UnconnectedState; }, timeoutMs);
    }

    QByteArray received() const { return m_received; }
    // Drops earlier answers, so that on a kept connection the next answer can be compared from its
    // first byte.
    void clear() { m_received.clear(); }

private:
    QTcpSocket m_socket;
    QByteArray m_received;
};

} // namespace

TEST(FakeHttpServerTest, ListensOnLoopbackOnAnEphemeralPort)
{
    FakeHttpServer server;
    ASSERT_TRUE(server.isListening());
    EXPECT_GT(server.port(), 0);
    EXPECT_EQ(server.origin(), QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
}

TEST(FakeHttpServerTest, WritesChunkedBodiesAndFixedBodiesExactlyAndKeepsTheConnection)
{
    FakeHttpServer server;
    // A chunk of length zero ends a chunked body, so the empty piece must not reach the wire. The
    // expected bytes go straight from "one" to the next piece, whose size 10 is hexadecimal for
    // its 16 characters.
    server.on("GET", "/chunks").respond(FakeHttpResponse::stream(200, "application/octet-stream")
                                            .chunk("one")
                                            .chunk("")
                                            .chunk("0123456789abcdef"));
    server.on("GET", "/fixed").respond(FakeHttpResponse::text(404, "gone", "text/plain"));
    RawClient client(server.port());

    client.send("GET /chunks HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(client.readUntil("0\r\n\r\n"),
              "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nTransfer-Encoding: chunked\r\n\r\n"
              "3\r\none\r\n10\r\n0123456789abcdef\r\n0\r\n\r\n");
    client.clear();
    // Sent on the same socket after a complete chunked answer, which only works if the server
    // neither closed the connection nor left stray bytes behind.
    client.send("GET /fixed HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(client.readUntil("gone"),
              "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 4\r\n\r\ngone");
    ASSERT_EQ(server.requestCount(), 2);
    // Equal connection ids and a count of one show from the server's side that the second request
    // opened no new connection.
    EXPECT_EQ(server.requests()[0].connectionId, server.requests()[1].connectionId);
    EXPECT_EQ(server.connectionCount(), 1);
}

TEST(FakeHttpServerTest, RecordsEveryPartOfEachRequest)
{
    FakeHttpServer server;
    RawClient client(server.port());
    // Announces a body of 5 bytes but carries only 3 of them, so the request is still open when
    // the server has read all that was sent.
    const QByteArray head = "POST /api/v1/x?at=1700000000&q=%E3%81%82 HTTP/1.1\r\nHost: x\r\nX-One: 1\r\n"
                            "Content-Length: 5\r\n\r\nhel";
    client.send(head);
    // Without this wait the zero below could simply mean that nothing had arrived yet.
    ASSERT_TRUE(waitUntil([&] { return server.bytesReceived() == head.size(); })) << "the server has read it all";
    EXPECT_EQ(server.requestCount(), 0) << "a request counts once its body is complete";
    client.send("lo");
    ASSERT_TRUE(server.waitForRequests(1));
    const FakeHttpRequest request = server.requests().first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/api/v1/x");
    // The target keeps the request line's form with the query and its escapes, while the path
    // stops before the question mark.
    EXPECT_EQ(request.target, "/api/v1/x?at=1700000000&q=%E3%81%82");
    EXPECT_EQ(request.query.queryItemValue("at"), "1700000000");
    // Full decoding is asked for, so the three escaped bytes compare as the one character they
    // encode.
    EXPECT_EQ(request.query.queryItemValue("q", QUrl::FullyDecoded), QString::fromUtf8("\xe3\x81\x82"));
    EXPECT_EQ(request.header("x-one"), "1");
    EXPECT_EQ(request.body, "hello");
    EXPECT_EQ(request.connectionId, 1);
    EXPECT_EQ(request.sequence, 1);
    EXPECT_TRUE(request.receivedWallTime.isValid());
    EXPECT_EQ(client.readUntil("not found").left(22), "HTTP/1.1 404 Not Found") << "no route: 404";
}

// Shows the order in which one route picks its answer, and that the default handler is reached
// only when no route matches.
TEST(FakeHttpServerTest, RoutesAnswerQueuedThenHandlerThenStandingThenDefault)
{
    FakeHttpServer server;
    int handled = 0;
    server.on("GET", "/r").respond(FakeHttpResponse::text(200, "queued-1")).respond(FakeHttpResponse::text(200, "queued-2"));
    // Asking for the same method and path again extends the route. The two queued answers are
    // still served first, and the handler gets the third request.
    server.on("GET", "/r").handle([&](const FakeHttpRequest &request) {
        ++handled;
        return FakeHttpResponse::text(200, "handled " + request.query.query().toUtf8());
    });
    server.on("GET", "/s").always(FakeHttpResponse::text(200, "standing"));
    // The star stands for any method in the first place and for any rest of the path in the
    // second, so DELETE on /users/123/icon matches.
    server.on("*", "/users/*").always(FakeHttpResponse::text(200, "prefix"));
    server.setDefaultHandler([](const FakeHttpRequest &request) {
        return FakeHttpResponse::text(418, "default " + request.path.toUtf8());
    });

    auto session = HttpSession::create();
    const auto body = [&](const QString &pathAndQuery, QByteArray method = "GET") {
        HttpRequest request = HttpRequest::get(server.url(pathAndQuery));
        request.method = method;
        // The default handler answers 418, which validation would report as an error; here just
        // the body is of interest.
        auto task = session->request(request);
        task->setValidatesStatus(false);
        std::optional<QByteArray> data;
        task->onComplete([&](const HttpCompletion &c) { data = c.data; });
        waitUntil([&] { return data.has_value(); }, 3000);
        return data.value_or("(none)");
    };
    EXPECT_EQ(body("/r"), "queued-1");
    EXPECT_EQ(body("/r"), "queued-2");
    EXPECT_EQ(body("/r?n=3"), "handled n=3");
    EXPECT_EQ(body("/s"), "standing");
    EXPECT_EQ(body("/s"), "standing");
    EXPECT_EQ(body("/users/123/icon", "DELETE"), "prefix");
    EXPECT_EQ(body("/elsewhere"), "default /elsewhere");
    // Of the three requests to /r only the last found the queue empty, so the handler ran once.
    EXPECT_EQ(handled, 1);
}

// The 80 second delay is spent on a hand-driven clock. Each check for silence still turns the real
// event loop for 50 ms, so an answer sent too early would have time to show up.
TEST(FakeHttpServerTest, DelaysRunOnTheInjectedSchedulerSoMinutesPassAtOnce)
{
    FakeHttpServer server;
    auto scheduler = std::make_shared<ManualScheduler>();
    server.setScheduler(scheduler);
    server.on("GET", "/late").respond(FakeHttpResponse::stream().delay(80.0).chunk("after eighty"));
    RawClient client(server.port());
    client.send("GET /late HTTP/1.1\r\nHost: x\r\n\r\n");
    // The delay is scheduled only after the request has been read, so the clock must not be looked
    // at before this point.
    ASSERT_TRUE(server.waitForRequests(1));
    // The answer waits on the server's clock, not in the event loop.
    ASSERT_EQ(scheduler->pendingCount(), 1);
    EXPECT_DOUBLE_EQ(scheduler->nextDueIn(), 80.0);
    client.readUntil("HTTP", 50);
    EXPECT_TRUE(client.received().isEmpty()) << "a delay before anything delays the headers";
    // Stops just short of the due time: 80 - 79.9 leaves 0.1, compared with a tolerance because
    // the subtraction is not exact in floating point.
    scheduler->advance(79.9);
    EXPECT_EQ(scheduler->pendingCount(), 1);
    EXPECT_NEAR(scheduler->nextDueIn(), 0.1, 1e-9);
    client.readUntil("HTTP", 50);
    EXPECT_TRUE(client.received().isEmpty());
    scheduler->advance(0.1);
    EXPECT_TRUE(client.readUntil("0\r\n\r\n").contains("after eighty"));
}

TEST(FakeHttpServerTest, AnswersAnyStatusWithAnyHeaders)
{
    FakeHttpServer server;
    server.on("GET", "/limited").respond(
        FakeHttpResponse::status(429).header("Retry-After", "Wed, 21 Oct 2026 07:28:00 GMT").header("X-A", "b"));
    auto session = HttpSession::create();
    std::optional<HttpCompletion> completion;
    auto task = session->request(HttpRequest::get(server.url("/limited")));
    task->onComplete([&](const HttpCompletion &c) { completion = c; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return completion.has_value(); }, 3000));
    // A 429 completes with an error and the response side by side, so a caller can still read
    // Retry-After from a failed request.
    ASSERT_TRUE(completion->response);
    EXPECT_EQ(completion->response->statusCode, 429);
    EXPECT_EQ(completion->response->header("retry-after"), "Wed, 21 Oct 2026 07:28:00 GMT");
    EXPECT_EQ(errorAs<HttpError>(completion->error)->unacceptableStatus(), 429);
}

// The test plays the server by hand: it takes the waiting request, then sends headers, pieces and
// end one at a time, checking the client between the steps.
TEST(FakeHttpServerTest, HeldRequestsAreAnsweredStepByStepByTheTest)
{
    FakeHttpServer server;
    server.on("GET", "/segment").always(FakeHttpResponse::held());
    auto session = HttpSession::create();
    QList<QByteArray> pieces;
    std::optional<HttpCompletion> completion;
    auto task = session->streamRequest(HttpRequest::get(server.url("/segment")));
    task->onStream([&](const QByteArray &piece) { pieces << piece; });
    task->onComplete([&](const HttpCompletion &c) { completion = c; });

    auto responder = server.waitForHeldResponder();
    ASSERT_TRUE(responder);
    EXPECT_EQ(responder->request().path, "/segment");
    responder->sendHeaders(200);
    responder->sendChunk("first");
    // Waiting for each piece before sending the next keeps them apart. Two chunks sent in a row
    // could reach the client in one read and break the comparison of pieces below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pieces.size() == 1; }, 3000));
    responder->sendChunk("second");
    ASSERT_TRUE(QTest::qWaitFor([&] { return pieces.size() == 2; }, 3000));
    // Both pieces have been delivered, yet the request stays open until the body is ended.
    EXPECT_FALSE(completion.has_value());
    responder->endBody();
    ASSERT_TRUE(QTest::qWaitFor([&] { return completion.has_value(); }, 3000));
    EXPECT_FALSE(completion->error);
    EXPECT_EQ(pieces, (QList<QByteArray>{"first", "second"}));
    EXPECT_FALSE(server.takeHeldResponder()) << "each held request is handed out once";
}

TEST(FakeHttpServerTest, ClosingBeforeAnyByteMakesTheClientSendAgainOnce)
{
    // A Qt trait every test of "connection lost" must expect: the request is
    // repeated once on a new connection before the failure is reported.
    FakeHttpServer server;
    // A standing answer, because the repeated request must be dropped as well. A single queued one
    // would cover only the first attempt.
    server.on("GET", "/drop").always(FakeHttpResponse::closeWithoutAnswer());
    auto session = HttpSession::create();
    std::optional<HttpCompletion> completion;
    auto task = session->request(HttpRequest::get(server.url("/drop")));
    task->onComplete([&](const HttpCompletion &c) { completion = c; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return completion.has_value(); }, 5000));
    EXPECT_EQ(sessionTaskSystemError(completion->error)->code(), UrlError::networkConnectionLost);
    // The server sees two requests while the session counts no retry, so the repeat took place
    // below the session's own retry logic.
    EXPECT_EQ(server.requests("/drop").size(), 2);
    EXPECT_EQ(task->retryCount(), 0) << "not a retry of ours";
}

TEST(FakeHttpServerTest, HangingAndDroppedConnections)
{
    FakeHttpServer server;
    // Headers go out and then nothing follows, which leaves a connection open in the middle of an
    // answer for the test to cut.
    server.on("GET", "/hang").respond(FakeHttpResponse::stream().sendHeaders().hang());
    RawClient client(server.port());
    client.send("GET /hang HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_TRUE(client.readUntil("\r\n\r\n").startsWith("HTTP/1.1 200 OK"));
    EXPECT_EQ(server.openConnectionCount(), 1);
    server.closeAllConnections();
    EXPECT_TRUE(client.waitForDisconnect());

    // Closing the open connections does not stop new ones; that takes this separate call, which
    // the refused connection then confirms.
    server.stopListening();
    QTcpSocket refused;
    refused.connectToHost(QHostAddress::LocalHost, server.port());
    EXPECT_FALSE(refused.waitForConnected(1000));
}
