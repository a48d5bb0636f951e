/*
 * Drives a stream reader end to end against a fake HTTP server on the event loop. read() wires one
 * retrieval from the fixture's transport, throttle and diagnostics plus a new time-out and
 * retrier, and its callbacks store message ids, the end flag and the end error in the fixture. A
 * test scripts the server's answers before it calls read(), since the request goes out from there,
 * then waits on that stored state. The tests cover a consumer's cancellation, renewal after silent
 * headers, a long stream and a refused status.
 */
#include "EventLoopWait.h"
#include "FakeHttpServer.h"
#include "Infrastructures/Async/CancellationToken.h"
#include "Infrastructures/Async/Scheduler.h"
#include "Infrastructures/Http/HttpError.h"
#include "Infrastructures/Logger.h"
#include "Managers/NicoManager/ConnectionDiagnostics.h"
#include "Managers/NicoManager/NdgrRequestRetrier.h"
#include "Managers/NicoManager/NdgrRequestThrottle.h"
#include "Managers/NicoManager/NdgrStreamReader.h"
#include "Managers/NicoManager/NdgrStreamTimeout.h"
#include "Managers/NicoManager/NdgrTransport.h"
#include "NdgrStreamFixtures.h"

#include <gtest/gtest.h>

using namespace NdgrFixtures;

namespace {

// One resource read through a real transport, throttle, time-out and retrier.
class NdgrStreamReaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Logger::Setup quiet;
        quiet.threshold = Logger::Level::warning;
        appLog().setup(quiet);
    }

    // headerLimit is in seconds and bounds the wait for response headers; the body limit beside it
    // stays at 1 second. Tests that want a renewal pass 0.2, so a silent server trips the limit
    // quickly. The callbacks capture the fixture, so it must outlive whatever the retrieval still
    // delivers.
    std::shared_ptr<NdgrRecordStream<Dwango_Nicolive_Chat_Service_Edge_ChunkedMessage>> read(const QString &path,
                                                                                                double headerLimit = 1.0)
    {
        // The prefix marks lines from the time-out and retrier; the refused-status test looks for
        // it in lines.
        const auto report = [this](const QString &text) { diagnostics->log(QStringLiteral("R: ") + text); };
        auto timeout = NdgrStreamTimeout::create({headerLimit, 1.0}, {}, report);
        NdgrStreamReader::Retrieval retrieval;
        retrieval.uri = server.url(path);
        retrieval.activity = ConnectionDiagnostics::Activity::segment;
        retrieval.diagnostics = diagnostics;
        retrieval.transport = transport;
        retrieval.label = QStringLiteral("R");
        retrieval.timeout = timeout;
        // The retrier gets the same throttle as the transport and the same time-out as the
        // retrieval, so all of them act on one shared state.
        retrieval.retrier = NdgrRequestRetrier::create(report, throttle, timeout, {5, 0.05, true});
        retrieval.timeoutInterval = 5.0;
        retrieval.isActive = [] { return true; };
        retrieval.scheduler = Scheduler::main();
        return NdgrStreamReader::retrieve<Dwango_Nicolive_Chat_Service_Edge_ChunkedMessage>(
            std::move(retrieval),
            [this](const auto &message, NdgrArrival &) { received.push_back(message.meta().id()); },
            [this](const ErrorPtr &error) {
                ended = true;
                endError = error;
            });
    }

    // Members are destroyed in reverse order: the transport goes before the throttle it uses, and
    // diagnostics is declared after the lines its callback appends to.
    FakeHttpServer server;
    QStringList lines;
    std::shared_ptr<ConnectionDiagnostics> diagnostics =
        std::make_shared<ConnectionDiagnostics>([this](const QString &line) { lines << line; });
    std::shared_ptr<NdgrRequestThrottle> throttle =
        NdgrRequestThrottle::create({}, [](const QString &) {}, [] {});
    std::shared_ptr<NdgrTransport> transport =
        std::make_shared<NdgrTransport>(throttle, 300.0, HttpSessionConfiguration::defaultConfiguration());
    std::vector<std::string> received;
    bool ended = false;
    // Stays null after a clean end, so ended is what tells a finished stream from a running one.
    ErrorPtr endError;
};

} // namespace

// The consumer stops reading: the reader leaves the transport's table, its
// lease is free again and the HTTP request is cancelled.
TEST_F(NdgrStreamReaderTest, ConsumerThatStopsCancelsEverything)
{
    // hang() keeps the response open after its one message, so the reader is still active when the
    // test cancels it.
    server.on("GET", "/s").always(FakeHttpResponse::stream().chunk(frames(std::vector{chatMessage("1", 1, "a")})).hang());
    auto stream = read("/s");
    ASSERT_TRUE(waitUntil([&] { return received.size() == 1; }));
    EXPECT_EQ(transport->readerCount(), 1);
    EXPECT_EQ(transport->current()->activeReaders, 1);

    stream->cancel();
    // Both counts are checked without running the event loop, so cancel() must release them before
    // it returns; only the HTTP request may end later.
    EXPECT_EQ(transport->readerCount(), 0);
    EXPECT_EQ(transport->current()->activeReaders, 0);
    EXPECT_TRUE(waitUntil([&] { return transport->current()->session()->activeRequestCount() == 0; }));
    EXPECT_FALSE(ended); // a consumer that stopped hears nothing more
}

// A renewal asked for after the transport stopped taking requests ends the
// stream with a cancellation; nothing is requested again.
TEST_F(NdgrStreamReaderTest, RenewalAfterTransportStoppedEndsTheStream)
{
    server.on("GET", "/s").always(FakeHttpResponse::hangWithoutAnswer());
    read("/s", 0.2);
    ASSERT_TRUE(server.waitForRequests(1));
    // Must come after the first request has arrived, yet before the 0.2 second header limit asks
    // for the renewal.
    transport->setAcceptsRequests(false);
    ASSERT_TRUE(waitUntil([&] { return ended; }));
    EXPECT_TRUE(isCancellationError(endError));
    EXPECT_EQ(server.requests("/s").size(), 1);
    EXPECT_EQ(transport->readerCount(), 0);
}

// With the transport accepting, the same renewal reads the resource again
// on a new session whose first request is measured.
TEST_F(NdgrStreamReaderTest, RenewalReadsTheResourceAgainOnANewSession)
{
    // respond() serves one request and always() the later ones, so the first attempt stalls and
    // the second gets the message.
    server.on("GET", "/s").respond(FakeHttpResponse::hangWithoutAnswer());
    server.on("GET", "/s").always(FakeHttpResponse::stream().chunk(frames(std::vector{chatMessage("1", 1, "a")})));
    read("/s", 0.2);
    ASSERT_TRUE(waitUntil([&] { return ended; }));
    EXPECT_FALSE(endError);
    EXPECT_EQ(received, std::vector<std::string>{"1"});
    EXPECT_EQ(transport->current()->generation(), 2);
    const auto requests = server.requests("/s");
    ASSERT_EQ(requests.size(), 2);
    EXPECT_NE(requests[0].connectionId, requests[1].connectionId);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString &l) { return l.contains("HTTP試行計測: 試行="); }));
}

// A stream carries a program's comments for as long as it runs: no size
// limit of a collected answer applies to it.
TEST_F(NdgrStreamReaderTest, AStreamIsReadPastTheLimitOfACollectedAnswer)
{
    const std::string content(8000, 'w');
    // The division drops less than one message and ten are added, so the contents alone pass the
    // limit by over 72,000 bytes. With a limit of 1,000,000, count would be 125 + 10 = 135, or
    // 1,080,000 bytes.
    const int count = int(HttpRequest::defaultMaximumBodySize / qint64(content.size())) + 10;
    FakeHttpResponse response = FakeHttpResponse::stream();
    std::vector<std::string> expected;
    for (int i = 0; i < count; ++i) {
        expected.push_back(std::to_string(i));
        response.chunk(frame(chatMessage(expected.back(), i + 1, content)));
    }
    server.on("GET", "/s").always(response);
    read("/s");
    ASSERT_TRUE(waitUntil([&] { return ended; }, 30000));
    // The streamed text is evaluated only if the expectation fails, which means endError is set,
    // so a null one is not dereferenced.
    EXPECT_FALSE(endError) << endError->description().toStdString();
    EXPECT_EQ(received, expected);
}

TEST_F(NdgrStreamReaderTest, RefusedStatusYieldsNothing)
{
    // The body is a well-formed message, so an empty received list shows that the status kept it
    // out, not a parsing failure.
    server.on("GET", "/s").always(FakeHttpResponse::bytes(404, frame(chatMessage("1", 1, "a"))));
    read("/s");
    ASSERT_TRUE(waitUntil([&] { return ended; }));
    EXPECT_TRUE(received.empty());
    const auto *http = errorAs<HttpError>(endError);
    ASSERT_NE(http, nullptr);
    EXPECT_EQ(http->unacceptableStatus(), 404);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const QString &l) { return l.contains("R: HTTP 404の応答本文をNDGR受信・解析の対象外にする"); }));
}
