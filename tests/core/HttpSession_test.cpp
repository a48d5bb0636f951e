/*
 * Drives HttpSession and its tasks against a scripted HTTP server over real connections, and
 * checks what reaches the caller's handlers. The usual path is to queue an answer for a method and
 * path, start a request, attach an Outcome through observe(), spin the Qt event loop in waitFor(),
 * and then compare the outcome with the requests the server recorded. Handlers may be attached
 * after the request is made because a session starts its work on a later turn of the loop. Tests
 * about time-outs and retry delays can swap in a ManualScheduler and advance it by hand. A few
 * tests need no server and look at error wrapping, the mapping of Qt errors and the curl text.
 */
#include "EventLoopWait.h"
#include "FakeHttpServer.h"
#include "Infrastructures/Http/HttpError.h"
#include "Infrastructures/Http/HttpNetworkErrors.h"
#include "Infrastructures/Http/HttpSession.h"
#include "LogCapture.h"
#include "ManualScheduler.h"

#include <QTcpServer>
#include <algorithm>
#include <QTimer>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace {

// What one request delivered, in arrival order.
struct Outcome
{
    // Filled for collected requests too, not just streamed ones: the body limit test demands at
    // least one piece in both modes.
    QList<QByteArray> pieces;
    // Empty until the completion handler runs. A second completion would silently overwrite the
    // first, so a test that must rule that out keeps its own counter.
    std::optional<HttpCompletion> completion;
    // One status for each call of the response hook. A chain of 302, 301 and 200 leaves only 200
    // here, because followed redirects do not reach the hook.
    QList<int> responses;

    bool done() const { return completion.has_value(); }
};

// Attaches the recording handlers; call it in the same turn as the request, before the event loop
// runs, or early events can be missed. The handlers share ownership of the outcome, so a late call
// still writes to live memory after a failed ASSERT has left the test. Many callers pass a
// temporary task, so these tests also rely on a running request not needing its caller to hold the
// task.
std::shared_ptr<Outcome> observe(const std::shared_ptr<HttpTask> &task)
{
    auto outcome = std::make_shared<Outcome>();
    task->onStream([outcome](const QByteArray &piece) { outcome->pieces.append(piece); });
    task->onHttpResponse([outcome](const HttpResponse &response) {
        outcome->responses.append(response.statusCode);
        // Allowing the response is what lets the body follow; a hook that answers cancel ends the
        // transfer instead.
        return HttpTask::ResponseDisposition::allow;
    });
    task->onComplete([outcome](const HttpCompletion &completion) { outcome->completion = completion; });
    return outcome;
}

// Processes events until the completion is there or the time runs out, and returns false in the
// latter case. Wrap it in ASSERT_TRUE: the lines after it usually dereference the completion,
// which is empty after a time-out.
bool waitFor(const std::shared_ptr<Outcome> &outcome, int timeoutMs = 5000)
{
    return QTest::qWaitFor([&] { return outcome->done(); }, timeoutMs);
}

// Null while the request is still running, and also when the failure is not an HttpError. The
// pointer does not own the error, so use it only while the outcome keeps its completion.
const HttpError *httpError(const Outcome &outcome)
{
    return outcome.completion ? errorAs<HttpError>(outcome.completion->error) : nullptr;
}

// The URL-loading code of a session task failure, or 0.
int transferCode(const Outcome &outcome)
{
    // The domain is checked before the code because numbers are unique only within a domain: a
    // system error of domain "Renewal" with code 5 gives 0 here, not 5. An unfinished request
    // gives 0 as well.
    const ErrorPtr inner = outcome.completion ? sessionTaskSystemError(outcome.completion->error) : ErrorPtr();
    return inner && inner->domain() == QLatin1String(UrlError::domain) ? inner->code() : 0;
}

// GoogleTest builds a new fixture for each test, so recorded requests, queued answers and open
// connections do not carry over from one test to the next.
class HttpSessionTest : public ::testing::Test
{
protected:
    FakeHttpServer server;
    // Declared after the server, so this reference to the session is released before the server is
    // destroyed.
    std::shared_ptr<HttpSession> session = HttpSession::create();
};

} // namespace

TEST_F(HttpSessionTest, PlainGetDeliversBodyTextAndSendsDefaultAndOwnHeaders)
{
    // The bytes c3 a9 are the UTF-8 form of one accented letter, and the charset in the content
    // type is what tells text() to decode them so.
    server.on("GET", "/hello").respond(FakeHttpResponse::text(200, "caf\xc3\xa9", "text/plain; charset=utf-8"));
    // The answer is registered for the path alone, so the query must not take part in the match.
    // %E3%81%82 is one character in percent-encoded UTF-8, which the check below decodes again to
    // show that it crossed the wire unchanged.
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
    // Nothing in this test sets a User-Agent, so the value has to come from the session's own
    // defaults.
    EXPECT_TRUE(request.header("User-Agent").startsWith("Mivolta/"));
}

TEST_F(HttpSessionTest, TextWithoutCharsetIsReadAsLatin1)
{
    // A lone e9 byte is not valid UTF-8. Decoding it as UTF-8 would give a replacement character,
    // so the comparison below tells the two decodings apart.
    server.on("GET", "/latin").respond(FakeHttpResponse::text(200, "caf\xe9", "text/plain"));
    auto outcome = observe(session->request(HttpRequest::get(server.url("/latin"))));
    ASSERT_TRUE(waitFor(outcome));
    EXPECT_EQ(outcome->completion->text(), QString::fromUtf8("caf\xc3\xa9"));
}

TEST_F(HttpSessionTest, PostSendsBodyAndHeaders)
{
    // The answer is built from the body the server received, so the completion's data proves the
    // round trip in both directions.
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
    // The pauses keep the chunks in separate reads. Without them two chunks could arrive together
    // as "onetwo", and the exact list of pieces below would not match.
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
        // An answer given with respond() serves one request, so each round queues its own.
        server.on("GET", "/status").respond(FakeHttpResponse::text(status, "body of refusal"));
        auto outcome = observe(session->streamRequest(HttpRequest::get(server.url("/status"))));
        ASSERT_TRUE(waitFor(outcome)) << status;
        const HttpError *error = httpError(*outcome);
        ASSERT_TRUE(error) << status;
        EXPECT_EQ(error->kind(), HttpError::Kind::responseValidationFailed);
        EXPECT_EQ(error->unacceptableStatus(), status);
        EXPECT_EQ(outcome->responses, QList<int>{status});
        // The pieces are joined because one body may be split over several reads; only the bytes
        // and their order matter here.
        EXPECT_EQ(outcome->pieces.join(), "body of refusal") << "bodies of refused statuses still arrive";
    }
}

TEST_F(HttpSessionTest, PeerThatNeverStopsSendingIsCutOffAtTheBodyLimit)
{
    // Both kinds: a collected body and a streamed one, which the caller may
    // be keeping piece by piece.
    constexpr qint64 limit = 1024 * 1024;
    // 64 pieces of 16 KiB make exactly the 1 MiB limit, so the transfer has to be stopped by the
    // 65th piece at the latest.
    const QByteArray piece(16 * 1024, 'x');
    for (const bool streamed : {false, true}) {
        SCOPED_TRACE(streamed ? "stream" : "data");
        LogCapture log;
        server.on("GET", "/flood").respond(FakeHttpResponse::stream().flood(piece));
        HttpRequest request = HttpRequest::get(server.url("/flood"));
        request.maximumBodySize = limit;
        auto task = streamed ? session->streamRequest(request) : session->request(request);
        auto outcome = observe(task);
        // More than a megabyte has to cross the connection before the limit strikes, so this wait
        // is longer than the default of 5 seconds.
        ASSERT_TRUE(waitFor(outcome, 20000));

        const HttpError *error = httpError(*outcome);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), HttpError::Kind::responseValidationFailed);
        EXPECT_EQ(error->reason(), "the body is larger than its limit of 1048576 bytes");
        // What the stream handler received stays within the limit in total, so the data that
        // crosses the limit is not handed over in full.
        EXPECT_LE(outcome->pieces.join().size(), limit);
        const auto largest = std::max_element(outcome->pieces.cbegin(), outcome->pieces.cend(),
                                              [](const QByteArray &a, const QByteArray &b) { return a.size() < b.size(); });
        // max_element returns the end iterator for an empty list, which must not be dereferenced
        // in the next check.
        ASSERT_NE(largest, outcome->pieces.cend());
        EXPECT_LE(largest->size(), HttpSessionTask::readBufferSize) << "one read is bounded too";
        EXPECT_LE(outcome->completion->data.size(), limit);
        // Shows that the client ended the transfer and the server had not simply run out of data.
        // The number sent may exceed the number delivered, since data can sit in socket buffers
        // without ever being read.
        EXPECT_GT(server.bytesSent(), limit) << "the peer went on past the limit";
        const QString line = "The answer of " + server.url("/flood").toString()
            + " passed its limit of 1048576 bytes; the transfer stops.";
        EXPECT_TRUE(log.contains(Logger::Level::error, line)) << log.messages(Logger::Level::error).join('\n').toStdString();
    }
}

TEST_F(HttpSessionTest, BodyLimitCountsEveryByteOfTheBody)
{
    // The limit is inclusive. With a limit of 1000, a body of 1000 arrives as 500 and 500 and
    // fits; a body of 1001 arrives as 500 and 501, so the first half is still accepted and the
    // second brings the count to 1001, which fails. The last two rows cover a request without a
    // limit and one byte more than the default limit.
    const struct {
        QByteArray body;
        qint64 limit;
        bool fits;
    } cases[] = {
        {QByteArray(1000, 'a'), 1000, true},
        {QByteArray(1001, 'a'), 1000, false},
        {QByteArray(100000, 'a'), HttpRequest::noBodySizeLimit, true},
        {QByteArray(HttpRequest::defaultMaximumBodySize + 1, 'a'), HttpRequest::defaultMaximumBodySize, false},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.body.size());
        // In pieces, so that the limit is passed between two reads.
        server.on("GET", "/body").respond(FakeHttpResponse::stream()
                                              .chunk(entry.body.first(entry.body.size() / 2))
                                              .delayMs(10)
                                              .chunk(entry.body.sliced(entry.body.size() / 2)));
        HttpRequest request = HttpRequest::get(server.url("/body"));
        request.maximumBodySize = entry.limit;
        auto outcome = observe(session->request(request));
        ASSERT_TRUE(waitFor(outcome, 20000));
        EXPECT_EQ(outcome->completion->succeeded(), entry.fits);
        // The size is compared only for bodies that fit; a refused one has no complete body to
        // compare with.
        if (entry.fits) {
            EXPECT_EQ(outcome->completion->data.size(), entry.body.size());
        }
    }
}

TEST_F(HttpSessionTest, StatusValidationCanBeSwitchedOff)
{
    server.on("GET", "/missing").respond(FakeHttpResponse::text(404, "gone"));
    auto task = session->request(HttpRequest::get(server.url("/missing")));
    // Has to be set before the event loop runs, since the status is judged when the response
    // arrives. With validation off, a 404 counts as an ordinary success that still reports its
    // status.
    task->setValidatesStatus(false);
    auto outcome = observe(task);
    ASSERT_TRUE(waitFor(outcome));
    EXPECT_FALSE(outcome->completion->error);
    EXPECT_EQ(outcome->completion->response->statusCode, 404);
}

TEST_F(HttpSessionTest, RefusedPortFailsAsCannotConnect)
{
    // Listening on port 0 makes the system choose a free port. Once the listener is closed nothing
    // accepts connections there, so the request is refused at once instead of waiting for a
    // time-out.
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
    // These end as invalidURL and not as sessionTaskFailed: the scheme of the original address is
    // judged before any transfer. A redirect to such an address is reported differently, as the
    // redirect tests show.
    for (const char *address : {"file:///etc/passwd", "ftp://127.0.0.1/x", "javascript:alert(1)", "mivolta://x"}) {
        auto outcome = observe(session->request(HttpRequest::get(QUrl(QString::fromLatin1(address)))));
        ASSERT_TRUE(waitFor(outcome)) << address;
        ASSERT_TRUE(httpError(*outcome)) << address;
        EXPECT_EQ(httpError(*outcome)->kind(), HttpError::Kind::invalidURL) << address;
    }
    EXPECT_EQ(server.requestCount(), 0);
}

// --- transfer failures -------------------------------------------------------

TEST_F(HttpSessionTest, ServerClosingInTheMiddleOfABodyIsALostConnection)
{
    // The pause gives the client time to read "first" before the connection goes. The body is cut
    // before its regular end, which is what separates this from a short body that completes
    // without error.
    server.on("GET", "/cut").respond(FakeHttpResponse::stream().chunk("first").delayMs(20).closeAbruptly());
    auto outcome = observe(session->streamRequest(HttpRequest::get(server.url("/cut"))));
    ASSERT_TRUE(waitFor(outcome));
    EXPECT_EQ(outcome->pieces, QList<QByteArray>{"first"});
    EXPECT_EQ(transferCode(*outcome), UrlError::networkConnectionLost);
}

TEST_F(HttpSessionTest, SilenceLongerThanTheTimeoutIntervalIsOurOwnTimeOut)
{
    // Headers, one piece, then nothing: the limit counts from the last progress.
    server.on("GET", "/silent").respond(FakeHttpResponse::stream().chunk("a").delayMs(100).chunk("b").hang());
    HttpRequest request = HttpRequest::get(server.url("/silent"));
    // The second piece comes after about 0.1 seconds and restarts the interval, so the time-out is
    // due roughly 0.4 seconds after the first piece, not 0.3.
    request.timeoutInterval = 0.3;
    auto outcome = observe(session->streamRequest(request));
    ASSERT_TRUE(waitFor(outcome));
    EXPECT_EQ(outcome->pieces, (QList<QByteArray>{"a", "b"}));
    EXPECT_EQ(transferCode(*outcome), UrlError::timedOut);
    // The session stops the transfer itself on a time-out, and that must not look like a cancel()
    // by the caller.
    EXPECT_FALSE(httpError(*outcome)->isExplicitlyCancelled());
}

TEST_F(HttpSessionTest, TimeOutIsMeasuredOnTheSessionScheduler)
{
    auto scheduler = std::make_shared<ManualScheduler>();
    auto configuration = HttpSessionConfiguration::defaultConfiguration();
    // Has to be in the configuration before create() is called, as the session gets its scheduler
    // from there. From then on the time-out moves only when the test advances the clock.
    configuration.scheduler = scheduler;
    auto manual = HttpSession::create(configuration);
    server.on("GET", "/never").respond(FakeHttpResponse::hangWithoutAnswer());

    HttpRequest request = HttpRequest::get(server.url("/never"));
    request.timeoutInterval = 60.0;
    auto outcome = observe(manual->request(request));
    // The server is reached in real time, so the test waits for the request to arrive before it
    // touches the manual clock.
    ASSERT_TRUE(server.waitForRequests(1));
    scheduler->advance(59.0);
    // Runs whatever the advance may have posted, so that a completion sent too early would be seen
    // by the next check. After 59 of 60 seconds exactly 1.0 is left.
    ASSERT_TRUE(runPostedEvents());
    EXPECT_FALSE(outcome->done());
    EXPECT_DOUBLE_EQ(scheduler->nextDueIn(), 1.0) << "the time-out still waits on the session's clock";
    scheduler->advance(1.0);
    ASSERT_TRUE(waitFor(outcome));
    EXPECT_EQ(transferCode(*outcome), UrlError::timedOut);
}

TEST_F(HttpSessionTest, CancelEndsAsExplicitlyCancelledWithoutAskingRetriers)
{
    int retriesAsked = 0;
    // The first argument is the adapter and the second the retrier; a null one leaves that role
    // out. This retrier would answer with a retry, so if cancel() did ask it, both the counter and
    // the ending would differ.
    auto interceptor = std::make_shared<HttpFunctionInterceptor>(
        nullptr, [&](const std::shared_ptr<HttpTask> &, HttpSession &, const ErrorPtr &,
                     HttpRequestInterceptor::RetryCompletion completion) {
            ++retriesAsked;
            completion(RetryDecision::retry());
        });
    server.on("GET", "/slow").respond(FakeHttpResponse::stream().sendHeaders().hang());
    auto task = session->streamRequest(HttpRequest::get(server.url("/slow")), interceptor);
    auto outcome = observe(task);
    // Waiting for the headers makes sure that cancel() hits a transfer in progress and not a
    // request that has yet to start.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !outcome->responses.isEmpty(); }, 5000));
    task->cancel();
    // The completion is delivered on a later turn, so code that follows cancel() can still rely on
    // its handlers not having run.
    EXPECT_FALSE(outcome->done()) << "the completion never comes from inside cancel()";
    ASSERT_TRUE(waitFor(outcome));
    ASSERT_TRUE(httpError(*outcome));
    EXPECT_TRUE(httpError(*outcome)->isExplicitlyCancelled());
    EXPECT_TRUE(task->isCancelled());
    EXPECT_EQ(retriesAsked, 0);
}

TEST_F(HttpSessionTest, CancellingFromInsideTheStreamHandlerStopsDeliveryAtOnce)
{
    // abort() emits finished() synchronously; nothing may re-enter the handler.
    server.on("GET", "/many").respond(FakeHttpResponse::held());
    auto task = session->streamRequest(HttpRequest::get(server.url("/many")));
    auto outcome = std::make_shared<Outcome>();
    int completions = 0;
    // task and completions are captured by reference and must outlive the handlers. They do,
    // because the test waits for the completion and for the connection to close before it returns.
    task->onStream([&, outcome](const QByteArray &piece) {
        outcome->pieces << piece;
        // Called twice on purpose: a repeated cancel() inside the handler must neither fail nor
        // produce a second completion.
        task->cancel();
        task->cancel();
    });
    task->onComplete([&, outcome](const HttpCompletion &c) {
        ++completions;
        outcome->completion = c;
    });
    // A held answer puts the test in charge of when each chunk leaves, so "2" and "3" are certain
    // to be sent after the cancel without any guessed delay.
    const auto responder = server.waitForHeldResponder();
    ASSERT_TRUE(responder);
    responder->sendChunk("1");
    ASSERT_TRUE(waitFor(outcome));
    // What the server sends after the cancel finds the connection closed.
    responder->sendChunk("2");
    responder->sendChunk("3");
    ASSERT_TRUE(waitUntil([&] { return !responder->isConnected(); })) << "cancel left the transfer open";
    // Gives a stray piece or a second completion its chance to arrive before the counts are
    // checked.
    ASSERT_TRUE(runPostedEvents());
    EXPECT_EQ(outcome->pieces, QList<QByteArray>{"1"});
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(httpError(*outcome)->isExplicitlyCancelled());
}

TEST_F(HttpSessionTest, ResponseHookCancelEndsTheTransferAsCancelledSystemError)
{
    server.on("GET", "/refuse").respond(FakeHttpResponse::stream().chunk("x").hang());
    auto task = session->streamRequest(HttpRequest::get(server.url("/refuse")));
    auto outcome = observe(task);
    // Set after observe(), so that this answer decides instead of the helper's allow. The hook
    // runs before the body is delivered, which is why the chunk "x" never becomes a piece.
    task->onHttpResponse([](const HttpResponse &) { return HttpTask::ResponseDisposition::cancel; });
    ASSERT_TRUE(waitFor(outcome));
    EXPECT_TRUE(outcome->pieces.isEmpty());
    // A transfer ended by the hook fails with the system code for a cancelled transfer, while
    // isCancelled() stays false. Code that must know whether the caller gave up has to ask the
    // task, not look at the code.
    EXPECT_EQ(transferCode(*outcome), UrlError::cancelled);
    EXPECT_FALSE(task->isCancelled()) << "the request itself was not cancelled";
}

// --- adapters and retriers ------------------------------------------------------

TEST_F(HttpSessionTest, AdaptersRunSessionFirstThenRequestAndMayHoldTheRequest)
{
    // Keeps the continuations of the session's adapter, so the test decides when adaptation goes
    // on. Until one is called, the request's own adapter has not run and no transfer exists.
    std::vector<HttpRequestInterceptor::AdaptCompletion> held;
    auto sessionInterceptor = std::make_shared<HttpFunctionInterceptor>(
        [&](const HttpRequest &request, HttpSession &, HttpRequestInterceptor::AdaptCompletion completion) {
            HttpRequest adapted = request;
            // Each adapter appends to what it finds, so the final value spells out the order: an
            // empty value becomes "session," and then "session,request". The reverse order would
            // give "requestsession,".
            adapted.headers.set("X-Order", request.headers.value("X-Order") + "session,");
            // The stored function carries the adapted request itself and ignores its argument,
            // which is why the call further down can pass an empty result.
            held.push_back([completion, adapted](AdaptResult) { completion(AdaptResult::success(adapted)); });
        },
        nullptr);
    auto requestInterceptor = std::make_shared<HttpFunctionInterceptor>(
        [](const HttpRequest &request, HttpSession &, HttpRequestInterceptor::AdaptCompletion completion) {
            HttpRequest adapted = request;
            adapted.headers.set("X-Order", request.headers.value("X-Order") + "request");
            completion(AdaptResult::success(adapted));
        },
        nullptr);
    auto adapting = HttpSession::create(HttpSessionConfiguration::defaultConfiguration(), sessionInterceptor);
    server.on("GET", "/adapted").always(FakeHttpResponse::text(200, "ok"));
    auto outcome = observe(adapting->request(HttpRequest::get(server.url("/adapted")), requestInterceptor));

    ASSERT_TRUE(QTest::qWaitFor([&] { return !held.empty(); }, 2000));
    ASSERT_TRUE(runPostedEvents());
    EXPECT_EQ(server.requestCount(), 0) << "held by the session's adapter";
    held.front()({});
    ASSERT_TRUE(waitFor(outcome));
    // A request sent while held would have come before the adapted one.
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_EQ(server.requests().first().header("X-Order"), "session,request");
    // The completion reports the request as it was sent after adaptation, not the one the caller
    // passed in.
    EXPECT_EQ(outcome->completion->request.headers.value("X-Order"), "session,request");
}

TEST_F(HttpSessionTest, AdapterFailureEndsAsAdaptationFailedCarryingTheError)
{
    auto interceptor = std::make_shared<HttpFunctionInterceptor>(
        [](const HttpRequest &, HttpSession &, HttpRequestInterceptor::AdaptCompletion completion) {
            completion(AdaptResult::failure(makeError<SystemError>(QStringLiteral("Pacing"), 2)));
        },
        nullptr);
    // No answer is queued for this path, because a failed adaptation has to end the request before
    // anything is sent.
    auto outcome = observe(session->request(HttpRequest::get(server.url("/x")), interceptor));
    ASSERT_TRUE(waitFor(outcome));
    ASSERT_TRUE(httpError(*outcome));
    EXPECT_EQ(httpError(*outcome)->kind(), HttpError::Kind::requestAdaptationFailed);
    // The adapter's own error stays reachable inside the HttpError, so a caller can tell which
    // adapter failed and why.
    EXPECT_EQ(httpError(*outcome)->underlyingError()->domain(), "Pacing");
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(HttpSessionTest, RetrierDecisionsTable)
{
    // One row of the table: the retrier's answers and what the request should look like
    // afterwards.
    struct Case
    {
        const char *name;
        QList<RetryDecision> decisions; // answers to the failed attempts, in order
        int expectedRequests;
        int expectedRetryCount;
        bool succeeds;
        // Read only when the request is expected to fail; the rows that succeed leave it at its
        // default.
        HttpError::Kind failureKind;
    };
    const ErrorPtr retrierError = makeError<SystemError>(QStringLiteral("Renewal"), 5);
    // In the last row three decisions mean three queued 503 answers. The first two failures are
    // retried and the third is given up, which makes 3 requests, a retry count of 2, and an ending
    // that carries the last 503. A plain refusal keeps the validation failure, while a refusal
    // with an error replaces it by requestRetryFailed.
    const QList<Case> cases{
        {"retry", {RetryDecision::retry()}, 2, 1, true, {}},
        {"retry after a delay", {RetryDecision::retryAfter(0.05)}, 2, 1, true, {}},
        {"do not retry", {RetryDecision::doNotRetry()}, 1, 0, false, HttpError::Kind::responseValidationFailed},
        {"do not retry with error", {RetryDecision::doNotRetryWithError(retrierError)}, 1, 0, false,
         HttpError::Kind::requestRetryFailed},
        {"retry twice, then give up", {RetryDecision::retry(), RetryDecision::retry(), RetryDecision::doNotRetry()},
         3, 2, false, HttpError::Kind::responseValidationFailed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The server is shared by all rows and the request counts below are absolute, so the
        // requests of the previous row have to go first.
        server.clearRequests();
        const int failures = int(c.decisions.size()); // each decision answers one failed attempt
        for (int i = 0; i < failures; ++i)
            server.on("GET", "/flaky").respond(FakeHttpResponse::text(503, "busy"));
        // Serves each request that comes after the queued 503 answers are used up. The rule
        // outlives its round, so the next row works only because queued answers go before it.
        server.on("GET", "/flaky").always(FakeHttpResponse::text(200, "fine"));

        // The retrier removes each decision as it uses it, so it works on its own copy and the row
        // stays intact for the checks.
        auto decisions = std::make_shared<QList<RetryDecision>>(c.decisions);
        auto seenErrors = std::make_shared<QList<std::optional<int>>>();
        auto interceptor = std::make_shared<HttpFunctionInterceptor>(
            nullptr, [decisions, seenErrors](const std::shared_ptr<HttpTask> &task, HttpSession &, const ErrorPtr &error,
                                             HttpRequestInterceptor::RetryCompletion completion) {
                seenErrors->append(errorAs<HttpError>(error)->unacceptableStatus());
                EXPECT_EQ(task->response()->statusCode, 503);
                // A retrier asked more often than the row foresees refuses instead of taking from
                // an empty list; the request counts then show the mismatch.
                completion(decisions->isEmpty() ? RetryDecision::doNotRetry() : decisions->takeFirst());
            });
        auto task = session->request(HttpRequest::get(server.url("/flaky")), interceptor);
        auto outcome = observe(task);
        ASSERT_TRUE(waitFor(outcome));
        EXPECT_EQ(server.requests("/flaky").size(), c.expectedRequests);
        EXPECT_EQ(task->retryCount(), c.expectedRetryCount);
        // Failed transfers stay in the list beside the last one, so its size is the retry count
        // plus one.
        EXPECT_EQ(task->tasks().size(), c.expectedRequests) << "one transfer per attempt";
        // Each entry is an optional, and an empty one is unequal to 503, so an error without a
        // status fails the check as well.
        EXPECT_TRUE(std::all_of(seenErrors->begin(), seenErrors->end(), [](auto s) { return s == 503; }));
        if (c.succeeds) {
            EXPECT_FALSE(outcome->completion->error);
            EXPECT_EQ(outcome->completion->data, "fine");
        } else {
            ASSERT_TRUE(httpError(*outcome));
            EXPECT_EQ(httpError(*outcome)->kind(), c.failureKind);
            if (c.failureKind == HttpError::Kind::requestRetryFailed) {
                // A retrier's error does not hide the cause: the refused answer that led to the
                // question is still found through originalError().
                EXPECT_EQ(httpError(*outcome)->retryError(), retrierError);
                EXPECT_EQ(errorAs<HttpError>(httpError(*outcome)->originalError())->unacceptableStatus(), 503);
            }
        }
        server.on("GET", "/flaky").always(FakeHttpResponse::text(200, "fine"));
    }
}

TEST_F(HttpSessionTest, RequestRetrierIsAskedBeforeTheSessionsAndDoNotRetryFallsThrough)
{
    QStringList asked;
    auto sessionInterceptor = std::make_shared<HttpFunctionInterceptor>(
        nullptr, [&](const std::shared_ptr<HttpTask> &, HttpSession &, const ErrorPtr &,
                     HttpRequestInterceptor::RetryCompletion completion) {
            asked << "session";
            // This answer does not end the matter by itself; it passes the question to the next
            // retrier in line. Only when both have declined does the request fail.
            completion(RetryDecision::doNotRetry());
        });
    auto requestInterceptor = std::make_shared<HttpFunctionInterceptor>(
        nullptr, [&](const std::shared_ptr<HttpTask> &, HttpSession &, const ErrorPtr &,
                     HttpRequestInterceptor::RetryCompletion completion) {
            asked << "request";
            completion(RetryDecision::doNotRetry());
        });
    auto both = HttpSession::create(HttpSessionConfiguration::defaultConfiguration(), sessionInterceptor);
    server.on("GET", "/fail").always(FakeHttpResponse::status(500));
    auto outcome = observe(both->request(HttpRequest::get(server.url("/fail")), requestInterceptor));
    ASSERT_TRUE(waitFor(outcome));
    EXPECT_EQ(asked, (QStringList{"request", "session"}));
    // With no retrier supplying an error of its own, the original 500 comes through and is not
    // wrapped as a failed retry.
    EXPECT_EQ(httpError(*outcome)->unacceptableStatus(), 500);
}

TEST_F(HttpSessionTest, CancellingOnlyTheTransferLetsTheRetrierRetryOnANewTransfer)
{
    // What a stream time-out does: cancel the current transfer, not the request.
    server.on("GET", "/stall").respond(FakeHttpResponse::stream().sendHeaders().hang());
    // Queued answers are used in order: the first transfer hangs after its headers and this one
    // serves the retry.
    server.on("GET", "/stall").respond(FakeHttpResponse::stream().chunk("again"));
    QList<int> seenCodes;
    auto interceptor = std::make_shared<HttpFunctionInterceptor>(
        nullptr, [&](const std::shared_ptr<HttpTask> &task, HttpSession &, const ErrorPtr &error,
                     HttpRequestInterceptor::RetryCompletion completion) {
            // The retrier sees a transfer failure with the cancelled code while the request itself
            // is not cancelled. That difference is what permits a retry here, whereas cancel() on
            // the whole request never asks the retrier.
            seenCodes << sessionTaskSystemError(error)->code();
            EXPECT_FALSE(task->isCancelled());
            completion(RetryDecision::retry());
        });
    auto task = session->streamRequest(HttpRequest::get(server.url("/stall")), interceptor);
    QList<quint64> created;
    task->onSessionTaskCreated([&](const std::shared_ptr<HttpSessionTask> &t) { created << t->identifier(); });
    // The handlers are attached by hand because the response hook has to do more than record.
    auto outcome = std::make_shared<Outcome>();
    task->onStream([outcome](const QByteArray &piece) { outcome->pieces << piece; });
    task->onComplete([outcome](const HttpCompletion &c) { outcome->completion = c; });
    task->onHttpResponse([task](const HttpResponse &) {
        // The count is 0 only during the first attempt. Without this condition the retry would
        // have its transfer cancelled as well. The short timer moves the cancel out of the hook,
        // so the response is first allowed and the transfer is then stopped from outside.
        if (task->retryCount() == 0)
            QTimer::singleShot(20, [task] { task->currentTask()->cancel(); });
        return HttpTask::ResponseDisposition::allow;
    });
    ASSERT_TRUE(waitFor(outcome));
    EXPECT_FALSE(outcome->completion->error);
    EXPECT_EQ(seenCodes, QList<int>{UrlError::cancelled});
    EXPECT_EQ(created.size(), 2);
    EXPECT_NE(created[0], created[1]);
    // Only the second transfer sent a body, so nothing of the first attempt is mixed into the
    // stream.
    EXPECT_EQ(outcome->pieces, QList<QByteArray>{"again"});
    EXPECT_EQ(task->retryCount(), 1);
}

// --- session-wide operations -----------------------------------------------------

TEST_F(HttpSessionTest, CancelAllEndsEveryRequestThenCallsItsCompletion)
{
    server.on("GET", "/hang").always(FakeHttpResponse::hangWithoutAnswer());
    QList<std::shared_ptr<Outcome>> outcomes;
    for (int i = 0; i < 3; ++i)
        outcomes << observe(session->streamRequest(HttpRequest::get(server.url("/hang"))));
    // All three requests have to be at the server first, so that the call below ends running
    // transfers and not requests still waiting to start.
    ASSERT_TRUE(server.waitForRequests(3));
    bool completionCalled = false;
    bool allEndedFirst = false;
    session->cancelAllRequests([&] {
        completionCalled = true;
        // Evaluated inside the callback, because the order is the point: checked after the wait,
        // this would also hold if the callback had come before the last completion.
        allEndedFirst = std::all_of(outcomes.begin(), outcomes.end(), [](const auto &o) { return o->done(); });
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return completionCalled; }, 5000));
    EXPECT_TRUE(allEndedFirst);
    for (const auto &outcome : outcomes)
        EXPECT_TRUE(httpError(*outcome)->isExplicitlyCancelled());
    EXPECT_EQ(session->activeRequestCount(), 0);
}

TEST_F(HttpSessionTest, FinishTasksAndInvalidateLetsRunningRequestsEndAndRefusesNewOnes)
{
    server.on("GET", "/long").respond(FakeHttpResponse::stream().chunk("a").delayMs(100).chunk("b"));
    auto running = observe(session->streamRequest(HttpRequest::get(server.url("/long"))));
    // The first request has to be under way before the session stops accepting work.
    ASSERT_TRUE(server.waitForRequests(1));
    bool invalidated = false;
    session->onInvalidated([&] { invalidated = true; });
    session->finishTasksAndInvalidate();

    // A refused request still returns a task and reports its failure through the normal
    // completion, so callers need no separate path for an invalidated session.
    auto refused = observe(session->request(HttpRequest::get(server.url("/long"))));
    ASSERT_TRUE(waitFor(refused));
    EXPECT_EQ(httpError(*refused)->kind(), HttpError::Kind::sessionInvalidated);
    EXPECT_FALSE(invalidated) << "a request is still running";

    ASSERT_TRUE(waitFor(running));
    EXPECT_FALSE(running->completion->error);
    EXPECT_EQ(running->pieces, (QList<QByteArray>{"a", "b"}));
    // The notice may come a turn after the last request's completion, so it is waited for and not
    // expected at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return invalidated; }, 2000));
    EXPECT_TRUE(session->isInvalidated());
    EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(HttpSessionTest, IdleSessionInvalidatesOnTheNextTurn)
{
    bool invalidated = false;
    session->onInvalidated([&] { invalidated = true; });
    session->finishTasksAndInvalidate();
    // The handler must not run from inside finishTasksAndInvalidate(), not even when there is
    // nothing to wait for.
    EXPECT_FALSE(invalidated);
    EXPECT_TRUE(QTest::qWaitFor([&] { return invalidated; }, 1000));
}

TEST_F(HttpSessionTest, RequestsWaitForResumeWhenTheSessionDoesNotStartThem)
{
    auto configuration = HttpSessionConfiguration::defaultConfiguration();
    // Leaves the start to the caller: the request exists and can be given handlers, but it stays
    // still until resume().
    configuration.startRequestsImmediately = false;
    auto paused = HttpSession::create(configuration);
    server.on("GET", "/later").respond(FakeHttpResponse::text(200, "now"));
    auto task = paused->request(HttpRequest::get(server.url("/later")));
    auto outcome = observe(task);
    // A session that starts its requests does so on the next turn of the loop.
    ASSERT_TRUE(runPostedEvents());
    EXPECT_TRUE(task->tasks().isEmpty()) << "no transfer before resume()";
    EXPECT_EQ(server.requestCount(), 0);
    task->resume();
    ASSERT_TRUE(waitFor(outcome));
    EXPECT_EQ(outcome->completion->data, "now");
}

TEST_F(HttpSessionTest, SessionsKeepSeparateConnectionsAndReuseTheirOwn)
{
    server.on("GET", "/k").always(FakeHttpResponse::text(200, "k"));
    auto other = HttpSession::create();
    // Each request is finished before the next one starts, so the first connection is free again
    // for the second. Run at the same time, the two requests of one session could need two
    // connections and the comparison below would say nothing about reuse.
    for (const auto &s : {session, session, other}) {
        auto outcome = observe(s->request(HttpRequest::get(server.url("/k"))));
        ASSERT_TRUE(waitFor(outcome));
    }
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0].connectionId, requests[1].connectionId);
    EXPECT_NE(requests[1].connectionId, requests[2].connectionId);
}

// --- redirects ------------------------------------------------------------------

TEST_F(HttpSessionTest, RedirectsAreFollowedButCredentialsStayWithTheirOrigin)
{
    FakeHttpServer elsewhere; // another port: another origin
    // The first hop has a relative target and stays on the same host and port. The second leads to
    // the other server, so the chain counts as two redirects and exactly one change of origin.
    server.on("GET", "/here").respond(FakeHttpResponse::status(302).header("Location", "/there"));
    server.on("GET", "/there").respond(
        FakeHttpResponse::status(301).header("Location", elsewhere.url("/away").toEncoded()));
    elsewhere.on("GET", "/away").respond(FakeHttpResponse::text(200, "arrived"));

    // Three headers that carry credentials and one that does not. The last one shows that a change
    // of origin removes only the credentials and leaves the other headers alone.
    auto task = session->request(HttpRequest::get(server.url("/here"), {{"Authorization", "Bearer secret"},
                                                                        {"Proxy-Authorization", "Basic c2VjcmV0"},
                                                                        {"Cookie", "session=secret"},
                                                                        {"Accept", "text/plain"}}));
    auto outcome = observe(task);
    ASSERT_TRUE(waitFor(outcome));
    ASSERT_FALSE(outcome->completion->error) << outcome->completion->error->description().toStdString();
    EXPECT_EQ(outcome->completion->data, "arrived");
    EXPECT_EQ(outcome->responses, QList<int>{200}) << "followed redirects are not responses";
    EXPECT_EQ(outcome->completion->metrics->redirectCount, 2);
    // Read at the first hop, where the origin has not changed; dropping credentials on each
    // redirect would break services that redirect within themselves.
    const FakeHttpRequest sameOrigin = server.requests("/there").first();
    EXPECT_EQ(sameOrigin.header("Authorization"), "Bearer secret");
    EXPECT_EQ(sameOrigin.header("Proxy-Authorization"), "Basic c2VjcmV0");
    EXPECT_EQ(sameOrigin.header("Cookie"), "session=secret");
    ASSERT_EQ(elsewhere.requestCount(), 1);
    const FakeHttpRequest otherOrigin = elsewhere.requests().first();
    for (const char *credential : {"Authorization", "Proxy-Authorization", "Cookie"})
        EXPECT_FALSE(otherOrigin.headers.contains(credential)) << credential;
    EXPECT_EQ(otherOrigin.header("Accept"), "text/plain");
}

TEST_F(HttpSessionTest, RedirectPolicyCanRefuseToFollowAndNonHttpTargetsAreRefused)
{
    auto configuration = HttpSessionConfiguration::defaultConfiguration();
    // An unfollowed redirect becomes the final answer and goes through status validation, which
    // does not accept 302. The caller therefore gets a failure that carries the status, not a
    // success.
    configuration.redirectPolicy = HttpRedirectPolicy::doNotFollow;
    auto stay = HttpSession::create(configuration);
    server.on("GET", "/moved").always(FakeHttpResponse::status(302).header("Location", "/target"));
    auto kept = observe(stay->request(HttpRequest::get(server.url("/moved"))));
    ASSERT_TRUE(waitFor(kept));
    EXPECT_EQ(httpError(*kept)->unacceptableStatus(), 302);
    EXPECT_EQ(server.requests("/target").size(), 0);

    server.on("GET", "/to-file").respond(FakeHttpResponse::status(302).header("Location", "file:///etc/passwd"));
    auto refused = observe(session->request(HttpRequest::get(server.url("/to-file"))));
    ASSERT_TRUE(waitFor(refused));
    // A forbidden scheme in a redirect is found during a transfer, so it is a transfer failure
    // with unsupportedURL, whereas the same scheme in the caller's own address gives invalidURL.
    EXPECT_EQ(transferCode(*refused), UrlError::unsupportedURL);
}

TEST_F(HttpSessionTest, TooManyRedirectsFail)
{
    server.on("GET", "/loop").always(FakeHttpResponse::status(307).header("Location", "/loop"));
    auto outcome = observe(session->request(HttpRequest::get(server.url("/loop"))));
    ASSERT_TRUE(waitFor(outcome));
    EXPECT_EQ(transferCode(*outcome), UrlError::httpTooManyRedirects);
    // The first request plus 16 followed redirects make 17; the redirect after that ends the
    // request instead of being followed.
    EXPECT_EQ(server.requests("/loop").size(), 17);
}

// --- descriptions -------------------------------------------------------------------

TEST(HttpRequestTest, CurlDescriptionRepeatsTheRequestAndMasksCredentials)
{
    // The lower-case "cookie" checks that masking ignores the case of header names, and the quotes
    // in the body check the escaping.
    HttpRequest request = HttpRequest::post(QUrl("http://127.0.0.1:50021/audio_query?text=%E3%81%82&speaker=1"),
                                            R"({"k":"v"})",
                                            {{"Content-Type", "application/json"},
                                             {"Authorization", "Bearer t0k"},
                                             {"cookie", "a=1"}});
    // The comparison is exact, so the order of the parts matters too: method, headers in the order
    // they were given, body, address. Both credential headers keep their names and show *** as
    // their value, while the address is printed in its encoded form.
    EXPECT_EQ(request.curlDescription(),
              "$ curl -v \\\n\t-X POST \\\n\t-H \"Content-Type: application/json\" \\\n\t"
              "-H \"Authorization: ***\" \\\n\t-H \"cookie: ***\" \\\n\t-d \"{\\\"k\\\":\\\"v\\\"}\" \\\n\t"
              "\"http://127.0.0.1:50021/audio_query?text=%E3%81%82&speaker=1\"");
}

// --- attempts and the scheduler --------------------------------------------------

TEST_F(HttpSessionTest, EveryAttemptPassesTheAdaptersAgainAndDelaysRunOnTheSessionScheduler)
{
    auto scheduler = std::make_shared<ManualScheduler>();
    int adaptations = 0;
    auto interceptor = std::make_shared<HttpFunctionInterceptor>(
        [&](const HttpRequest &request, HttpSession &, HttpRequestInterceptor::AdaptCompletion completion) {
            ++adaptations;
            completion(AdaptResult::success(request));
        },
        [](const std::shared_ptr<HttpTask> &task, HttpSession &, const ErrorPtr &,
           HttpRequestInterceptor::RetryCompletion completion) {
            // The count is 0 at the first failure, 1 at the second and 2 at the third, so two
            // retries wait 10 seconds each and the third failure is final.
            completion(task->retryCount() < 2 ? RetryDecision::retryAfter(10.0) : RetryDecision::doNotRetry());
        });
    auto configuration = HttpSessionConfiguration::defaultConfiguration();
    configuration.scheduler = scheduler;
    auto paced = HttpSession::create(configuration, interceptor);
    server.on("GET", "/busy").always(FakeHttpResponse::status(503));

    auto task = paced->request(HttpRequest::get(server.url("/busy")));
    auto outcome = observe(task);
    // The 503 has been read once the retry's delay is all that waits on the clock.
    const auto retryWaits = [&] {
        // Both conditions are needed. While an attempt runs, its time-out may also wait on this
        // clock; a single entry due in exactly 10.0 means that only the retry's delay is left and
        // the clock can be moved without touching a time-out.
        return waitUntil([&] { return scheduler->pendingCount() == 1 && scheduler->nextDueIn() == 10.0; });
    };
    ASSERT_TRUE(server.waitForRequests(1));
    ASSERT_TRUE(retryWaits());
    // Stops just short of the delay: at 9.9 of 10 seconds there is still one transfer and one
    // waiting entry. The 0.1 that follows completes it.
    scheduler->advance(9.9);
    EXPECT_EQ(task->tasks().size(), 1) << "the retry waits its delay";
    EXPECT_EQ(scheduler->pendingCount(), 1);
    EXPECT_EQ(server.requestCount(), 1);
    scheduler->advance(0.1);
    ASSERT_TRUE(server.waitForRequests(2));
    ASSERT_TRUE(retryWaits());
    scheduler->advance(10.0);
    ASSERT_TRUE(waitFor(outcome));
    EXPECT_EQ(server.requestCount(), 3);
    // One adaptation for each attempt, three in all. An adapter that adds a short-lived value
    // therefore gets to renew it before each retry.
    EXPECT_EQ(adaptations, 3);
    EXPECT_EQ(task->retryCount(), 2);
    EXPECT_EQ(httpError(*outcome)->unacceptableStatus(), 503);
}

TEST_F(HttpSessionTest, CancellingARequestHeldByAnAdapterEndsItAndIgnoresTheLateAnswer)
{
    HttpRequestInterceptor::AdaptCompletion held;
    auto interceptor = std::make_shared<HttpFunctionInterceptor>(
        [&](const HttpRequest &, HttpSession &, HttpRequestInterceptor::AdaptCompletion completion) {
            // Storing the continuation without calling it leaves the request between adaptation
            // and transfer, the state in which it is then cancelled.
            held = completion;
        },
        nullptr);
    auto task = session->request(HttpRequest::get(server.url("/held")), interceptor);
    auto outcome = observe(task);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(held); }, 2000));
    task->cancel();
    ASSERT_TRUE(waitFor(outcome));
    EXPECT_TRUE(httpError(*outcome)->isExplicitlyCancelled());
    // The adapter answers after the request has ended. The continuation must still be callable,
    // and its result must have no effect.
    held(AdaptResult::success(HttpRequest::get(server.url("/held"))));
    // A transfer started by mistake would begin on a later turn, so the posted events run before
    // the check that there is none.
    ASSERT_TRUE(runPostedEvents());
    EXPECT_TRUE(task->tasks().isEmpty()) << "the late answer started a transfer";
    EXPECT_EQ(server.requestCount(), 0);
}

// --- the error model ----------------------------------------------------------------

TEST(HttpErrorTest, WrappersKeepWhatTheyCarry)
{
    const ErrorPtr timeout = UrlError::make(UrlError::timedOut);
    const ErrorPtr transfer = HttpError::sessionTaskFailed(timeout);
    const ErrorPtr renewal = makeError<SystemError>(QStringLiteral("Renewal"), 0);
    // The arguments are the retrier's error first and the failure that led to it second. Both are
    // errors of the same type, so a swap would compile and be caught only by the checks below.
    const ErrorPtr retry = HttpError::requestRetryFailed(renewal, transfer);

    const auto *retryError = errorAs<HttpError>(retry);
    ASSERT_TRUE(retryError);
    EXPECT_EQ(retryError->kind(), HttpError::Kind::requestRetryFailed);
    EXPECT_EQ(retryError->retryError(), renewal);
    EXPECT_EQ(retryError->underlyingError(), renewal) << "walking a chain follows the retrier's error";
    EXPECT_EQ(retryError->originalError(), transfer);
    EXPECT_EQ(sessionTaskSystemError(transfer), timeout);
    EXPECT_TRUE(UrlError::is(sessionTaskSystemError(transfer), UrlError::timedOut));
    // The lookup opens a transfer failure only and does not search through a failed retry, even
    // though that one carries a transfer failure as its original error.
    EXPECT_FALSE(sessionTaskSystemError(retry));
    EXPECT_EQ(timeout->domain(), "NSURLErrorDomain");

    const ErrorPtr refused = HttpError::unacceptableStatusCode(429);
    EXPECT_EQ(errorAs<HttpError>(refused)->unacceptableStatus(), 429);
    // A validation failure that has just a reason reports no status at all, which keeps it apart
    // from a refused answer such as the 429 above.
    EXPECT_FALSE(errorAs<HttpError>(HttpError::responseValidationFailed("content type"))->unacceptableStatus());
    EXPECT_FALSE(errorAs<HttpError>(timeout)) << "a system error is no HTTP error";
}

TEST(HttpNetworkErrorsTest, QtErrorsMapToTheUrlLoadingCodes)
{
    using E = QNetworkReply::NetworkError;
    // The mapping is not one to one: two Qt errors both mean that there is no connection to the
    // network, so the Qt error cannot be recovered from the code.
    const QList<QPair<E, UrlError::Code>> table{
        {E::ConnectionRefusedError, UrlError::cannotConnectToHost},
        {E::RemoteHostClosedError, UrlError::networkConnectionLost},
        {E::HostNotFoundError, UrlError::cannotFindHost},
        {E::TimeoutError, UrlError::timedOut},
        {E::OperationCanceledError, UrlError::cancelled},
        {E::TemporaryNetworkFailureError, UrlError::notConnectedToInternet},
        {E::NetworkSessionFailedError, UrlError::notConnectedToInternet},
        {E::SslHandshakeFailedError, UrlError::secureConnectionFailed},
        {E::TooManyRedirectsError, UrlError::httpTooManyRedirects},
        {E::ProtocolFailure, UrlError::badServerResponse},
        {E::UnknownNetworkError, UrlError::unknown},
    };
    for (const auto &[qt, code] : table)
        EXPECT_EQ(urlErrorCode(qt), code) << int(qt);
    // Qt also reports refused statuses such as 404 and 503 as network errors, although an answer
    // did arrive. They are recognised separately so that they can be told from real transfer
    // failures like the closed connection in the last check.
    EXPECT_TRUE(isHttpStatusError(E::ContentNotFoundError));
    EXPECT_TRUE(isHttpStatusError(E::ServiceUnavailableError));
    EXPECT_FALSE(isHttpStatusError(E::RemoteHostClosedError));
}

TEST_F(HttpSessionTest, RequestsBeyondTheParallelTransfersWaitForAConnection)
{
    // Plain HTTP/1.1 (what the fake server speaks): Qt keeps at most six
    // connections to a host in one network manager, also when they all hang.
    // A session allowed more parallel transfers runs them on more managers.
    struct Case {
        const char *name;
        int parallelTransfers;
        // How many requests reach the server together. Connections come in groups of six for each
        // manager, so nine allowed transfers take two managers and give 12, not 9.
        int atOnce;
    };
    for (const Case &c : {Case{"the default", 6, 6}, Case{"nine allowed", 9, 12}}) {
        SCOPED_TRACE(c.name);
        // A new server for each row, so the request and connection counts start at zero.
        FakeHttpServer host;
        host.on("GET", "/held").always(FakeHttpResponse::held());
        auto configuration = HttpSessionConfiguration::defaultConfiguration();
        configuration.parallelTransfers = c.parallelTransfers;
        auto pooled = HttpSession::create(configuration);
        QList<std::shared_ptr<Outcome>> outcomes;
        // Two more than can run together, 8 and 14 in the two rows, so there are always some that
        // have to wait.
        const int total = c.atOnce + 2;
        for (int i = 0; i < total; ++i)
            outcomes << observe(pooled->streamRequest(HttpRequest::get(host.url("/held"))));
        ASSERT_TRUE(host.waitForRequests(c.atOnce));
        // All answers are still held, so no connection has become free and the two extra requests
        // cannot have been sent.
        EXPECT_EQ(host.requestCount(), c.atOnce);
        EXPECT_EQ(host.connectionCount(), c.atOnce);

        // Runs over all requests and not just those held at first: each finished answer frees a
        // connection, a waiting request takes it, and the server then holds that one in turn.
        for (int answered = 0; answered < total; ++answered) {
            auto responder = host.waitForHeldResponder();
            ASSERT_TRUE(responder) << answered;
            responder->sendHeaders(200);
            responder->endBody();
        }
        for (const auto &outcome : outcomes) {
            ASSERT_TRUE(waitFor(outcome));
            EXPECT_FALSE(outcome->completion->error);
        }
        EXPECT_EQ(host.connectionCount(), c.atOnce) << "the waiting ones reuse the freed connections";
    }
}
