#include "FakeHttpServer.h"
#include "Infrastructures/Http/HttpError.h"
#include "Infrastructures/Http/HttpSession.h"

#include <QTcpServer>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace {

// What one request delivered, in arrival order.
struct Outcome
{
    QList<QByteArray> pieces;
    std::optional<HttpCompletion> completion;
    QList<int> responses;

    bool done() const { return completion.has_value(); }
};

std::shared_ptr<Outcome> observe(const std::shared_ptr<HttpTask> &task)
{
    auto outcome = std::make_shared<Outcome>();
    task->onStream([outcome](const QByteArray &piece) { outcome->pieces.append(piece); });
    task->onHttpResponse([outcome](const HttpResponse &response) {
        outcome->responses.append(response.statusCode);
        return HttpTask::ResponseDisposition::allow;
    });
    task->onComplete([outcome](const HttpCompletion &completion) { outcome->completion = completion; });
    return outcome;
}

bool waitFor(const std::shared_ptr<Outcome> &outcome, int timeoutMs = 5000)
{
    return QTest::qWaitFor([&] { return outcome->done(); }, timeoutMs);
}

const HttpError *httpError(const Outcome &outcome)
{
    return outcome.completion ? errorAs<HttpError>(outcome.completion->error) : nullptr;
}

// The URL-loading code of a session task failure, or 0.
int transferCode(const Outcome &outcome)
{
    const ErrorPtr inner = outcome.completion ? sessionTaskSystemError(outcome.completion->error) : ErrorPtr();
    return inner && inner->domain() == QLatin1String(UrlError::domain) ? inner->code() : 0;
}

class HttpSessionTest : public ::testing::Test
{
protected:
    FakeHttpServer server;
    std::shared_ptr<HttpSession> session = HttpSession::create();
};

} // namespace

TEST_F(HttpSessionTest, PlainGetDeliversBodyTextAndSendsDefaultAndOwnHeaders)
{
    server.on("GET", "/hello").respond(FakeHttpResponse::text(200, "caf\xc3\xa9", "text/plain; charset=utf-8"));
    auto task = session->request(HttpRequest::get(server.url("/hello?x=1&y=%E3%81%82"), {{"X-Test", "yes"}}));
    auto outcome = observe(task);
    ASSERT_TRUE(waitFor(outcome));

    ASSERT_FALSE(outcome->completion->error) << outcome->completion->error->description().toStdString();
    EXPECT_EQ(outcome->completion->response->statusCode, 200);
    EXPECT_EQ(outcome->completion->text(), QString::fromUtf8("caf\xc3\xa9"));
    ASSERT_EQ(server.requestCount(), 1);
    const FakeHttpRequest request = server.requests().first();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, "/hello");
    EXPECT_EQ(request.query.queryItemValue("y", QUrl::FullyDecoded), QString::fromUtf8("\xe3\x81\x82"));
    EXPECT_EQ(request.header("X-Test"), "yes");
    EXPECT_TRUE(request.header("User-Agent").startsWith("Mivolta/"));
}

TEST_F(HttpSessionTest, TextWithoutCharsetIsReadAsLatin1)
{
    server.on("GET", "/latin").respond(FakeHttpResponse::text(200, "caf\xe9", "text/plain"));
    auto outcome = observe(session->request(HttpRequest::get(server.url("/latin"))));
    ASSERT_TRUE(waitFor(outcome));
    EXPECT_EQ(outcome->completion->text(), QString::fromUtf8("caf\xc3\xa9"));
}

TEST_F(HttpSessionTest, PostSendsBodyAndHeaders)
{
    server.on("POST", "/token").handle([](const FakeHttpRequest &request) {
        return FakeHttpResponse::json(200, "{\"echo\":\"" + request.body + "\"}");
    });
    auto task = session->request(HttpRequest::post(server.url("/token"), "refresh_token=abc",
                                                   {{"Content-Type", "application/x-www-form-urlencoded"}}));
    auto outcome = observe(task);
    ASSERT_TRUE(waitFor(outcome));
    ASSERT_FALSE(outcome->completion->error);
    EXPECT_EQ(outcome->completion->data, "{\"echo\":\"refresh_token=abc\"}");
    EXPECT_EQ(server.requests().first().body, "refresh_token=abc");
    EXPECT_EQ(server.requests().first().header("Content-Type"), "application/x-www-form-urlencoded");
}

TEST_F(HttpSessionTest, StreamedPiecesArriveInOrderBeforeCompletion)
{
    server.on("GET", "/stream").respond(
        FakeHttpResponse::stream().chunk("one").delayMs(30).chunk("two").delayMs(30).chunk("three"));
    auto task = session->streamRequest(HttpRequest::get(server.url("/stream")));
    auto outcome = observe(task);
    ASSERT_TRUE(waitFor(outcome));

    ASSERT_FALSE(outcome->completion->error);
    EXPECT_EQ(outcome->pieces, (QList<QByteArray>{"one", "two", "three"}));
    EXPECT_TRUE(outcome->completion->data.isEmpty()) << "streamed bodies are not collected";
    EXPECT_EQ(outcome->responses, QList<int>{200});
}

TEST_F(HttpSessionTest, RefusedStatusEndsWithValidationFailureCarryingTheStatus)
{
    for (int status : {404, 429, 500, 503}) {
        server.on("GET", "/status").respond(FakeHttpResponse::text(status, "body of refusal"));
        auto outcome = observe(session->streamRequest(HttpRequest::get(server.url("/status"))));
        ASSERT_TRUE(waitFor(outcome)) << status;
        const HttpError *error = httpError(*outcome);
        ASSERT_TRUE(error) << status;
        EXPECT_EQ(error->kind(), HttpError::Kind::responseValidationFailed);
        EXPECT_EQ(error->unacceptableStatus(), status);
        EXPECT_EQ(outcome->responses, QList<int>{status});
        EXPECT_EQ(outcome->pieces.join(), "body of refusal") << "bodies of refused statuses still arrive";
    }
}

TEST_F(HttpSessionTest, StatusValidationCanBeSwitchedOff)
{
    server.on("GET", "/missing").respond(FakeHttpResponse::text(404, "gone"));
    auto task = session->request(HttpRequest::get(server.url("/missing")));
    task->setValidatesStatus(false);
    auto outcome = observe(task);
    ASSERT_TRUE(waitFor(outcome));
    EXPECT_FALSE(outcome->completion->error);
    EXPECT_EQ(outcome->completion->response->statusCode, 404);
}

TEST_F(HttpSessionTest, RefusedPortFailsAsCannotConnect)
{
    QTcpServer placeholder;
    ASSERT_TRUE(placeholder.listen(QHostAddress::LocalHost, 0));
    const quint16 port = placeholder.serverPort();
    placeholder.close();

    auto outcome = observe(session->request(HttpRequest::get(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)))));
    ASSERT_TRUE(waitFor(outcome));
    ASSERT_TRUE(httpError(*outcome));
    EXPECT_EQ(httpError(*outcome)->kind(), HttpError::Kind::sessionTaskFailed);
    EXPECT_EQ(transferCode(*outcome), UrlError::cannotConnectToHost);
}

TEST_F(HttpSessionTest, NonHttpSchemesAreNeverRequested)
{
    for (const char *address : {"file:///etc/passwd", "ftp://127.0.0.1/x", "javascript:alert(1)", "mivolta://x"}) {
        auto outcome = observe(session->request(HttpRequest::get(QUrl(QString::fromLatin1(address)))));
        ASSERT_TRUE(waitFor(outcome)) << address;
        ASSERT_TRUE(httpError(*outcome)) << address;
        EXPECT_EQ(httpError(*outcome)->kind(), HttpError::Kind::invalidURL) << address;
    }
    EXPECT_EQ(server.requestCount(), 0);
}
