// Comment ingest of the stream client: a segment body of 100,000 comments in
// 16 KiB pieces through framing, decoding and the client's segment handler
// (conversion, de-duplication, delivery), without the stream reader and its
// HTTP transfer, beside framing and decoding alone and plain protobuf
// parsing of the same frames; and the whole path, stream reader included, as
// a 100,000-comment history over loopback, from connect to the completed
// history. Each iteration checks that every comment came through.

#include "EventLoopWait.h"
#include "FakeHttpServer.h"
#include "Infrastructures/Logger.h"
#include "Managers/NicoManager/ChatHistory.h"
#include "Managers/NicoManager/ConnectionDiagnostics.h"
#include "Managers/NicoManager/NdgrClient.h"
#include "Managers/NicoManager/NdgrFraming.h"
#include "Managers/NicoManager/ViewIteration.h"
#include "NdgrStreamFixtures.h"
#include "RecordingNdgrDelegate.h"
#include "support/BenchSize.h"

#include <QElapsedTimer>
#include <QtTest/QTest>
#include <benchmark/benchmark.h>

using namespace NdgrFixtures;

namespace {

// The size named; CI's single run takes a small one.
const int commentCount = BenchSize::pick(100000, 5000);
constexpr qsizetype pieceSize = 16 * 1024;

// Called at the start of a benchmark, before its timed loop, so that writing log records does not
// weigh on the figures.
void silenceLog()
{
    Logger::Setup off;
    off.threshold = Logger::Level::off;
    appLog().setup(off);
}

// Cuts a body into runs of pieceSize bytes without regard to frame borders, so a frame may begin
// in one piece and end in a later one. The last piece holds what is left: 40,000 bytes give
// 16,384, 16,384 and 7,232. An empty body gives no pieces.
QList<QByteArray> pieces(const QByteArray &body)
{
    QList<QByteArray> result;
    for (qsizetype offset = 0; offset < body.size(); offset += pieceSize)
        result << body.mid(offset, pieceSize);
    return result;
}

// Built once, on the first call, and shared by the benchmarks that parse it, so they all work on
// the same bytes. Each calls it before its timed loop, which keeps the building out of the
// figures.
const QByteArray &commentBody()
{
    static const QByteArray body = frames(realisticComments(commentCount));
    return body;
}

// Baseline: the same frames, parsed by libprotobuf alone.
void BM_PlainProtobufParse(benchmark::State &state)
{
    const QByteArray &body = commentBody();
    std::vector<std::pair<const char *, int>> frameSpans;
    for (qsizetype offset = 0; offset < body.size();) {
        const auto length = NdgrFraming::decodeVarint(QByteArrayView(body), offset);
        frameSpans.emplace_back(body.constData() + offset + length.length, int(length.value));
        offset += length.length + length.value;
    }
    for (auto _ : state) {
        int parsed = 0;
        for (const auto &[data, size] : frameSpans) {
            edge::ChunkedMessage message;
            parsed += message.ParseFromArray(data, size) ? 1 : 0;
        }
        if (parsed != commentCount) {
            state.SkipWithError("not every frame parsed");
            break;
        }
    }
    state.counters["messages/s"] = benchmark::Counter(double(frameSpans.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PlainProtobufParse)->Unit(benchmark::kMillisecond)->Apply(BenchSize::onceWhenSmoke);

// Counts the chats delivered live and ignores the other reactions, so the delegate adds next to
// nothing to the measured path.
class CountingDelegate : public NdgrClientDelegate
{
public:
    void ndgrClientDidUpdateHistoryProgress(const std::shared_ptr<ConnectionDiagnostics> &, qint64, qint64) override {}
    void ndgrClientDidReceiveHistory(const QList<Chat> &, const std::shared_ptr<ConnectionDiagnostics> &) override {}
    void ndgrClientDidCompleteHistory(const std::shared_ptr<ConnectionDiagnostics> &) override {}
    void ndgrClientDidReceiveFirstData(const std::shared_ptr<ConnectionDiagnostics> &) override {}
    void ndgrClientDidReceiveChat(const Chat &chat, const std::shared_ptr<ConnectionDiagnostics> &) override
    {
        benchmark::DoNotOptimize(chat.comment.size());
        ++chats;
    }
    void ndgrClientDidWaitForRateLimit(const std::shared_ptr<ConnectionDiagnostics> &) override {}
    void ndgrClientDidFinish(const std::shared_ptr<ConnectionDiagnostics> &, const NdgrFinishReason &) override {}
    qint64 chats = 0;
};

// The client's work on a segment body, without the stream reader: pieces
// through the framing as the reader feeds them, each record through the
// segment message handler (conversion, de-duplication, live delivery).
void BM_FramingDecodingAndSegmentHandling(benchmark::State &state)
{
    silenceLog();
    const QList<QByteArray> bodyPieces = pieces(commentBody());
    FakeHttpServer server;
    server.on("GET", "/view").always(FakeHttpResponse::stream().sendHeaders().hang());
    CountingDelegate delegate;
    for (auto _ : state) {
        state.PauseTiming();
        auto client = std::make_unique<NdgrClient>();
        client->setDelegate(&delegate);
        auto diagnostics = std::make_shared<ConnectionDiagnostics>([](const QString &) {});
        // An attempt of its own, so the handler takes its messages as current.
        client->connect(server.url("/view"), QDateTime::currentDateTimeUtc(), diagnostics, false);
        auto view = std::make_shared<ViewIteration>();
        ChatHistory history;
        history.isFetching = false;
        delegate.chats = 0;
        state.ResumeTiming();

        std::optional<QByteArray> unread;
        for (const QByteArray &piece : bodyPieces) {
            // As the stream reader does: one arrival per piece.
            NdgrArrival arrival{QDateTime::currentDateTimeUtc()};
            const auto framed = NdgrFraming::frameLengthDelimitedData(unread, piece);
            unread = framed.truncated();
            framed.decodeEach<edge::ChunkedMessage>([&](const edge::ChunkedMessage &message) {
                client->handleSegmentMessage(message, arrival, diagnostics, view, history, nullptr, false);
                return true;
            });
        }

        state.PauseTiming();
        const qint64 delivered = delegate.chats;
        client->disconnect();
        client.reset();
        if (delivered != commentCount) {
            state.SkipWithError("not every comment was delivered");
            break;
        }
        state.ResumeTiming();
    }
    state.counters["messages/s"] = benchmark::Counter(double(commentCount), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FramingDecodingAndSegmentHandling)->Unit(benchmark::kMillisecond)->Apply(BenchSize::onceWhenSmoke);

// Where the full path's time goes: framing and decoding alone.
void BM_FramingAndDecoding(benchmark::State &state)
{
    silenceLog();
    const QList<QByteArray> bodyPieces = pieces(commentBody());
    for (auto _ : state) {
        std::optional<QByteArray> unread;
        int decoded = 0;
        for (const QByteArray &piece : bodyPieces) {
            const auto framed = NdgrFraming::frameLengthDelimitedData(unread, piece);
            unread = framed.truncated();
            framed.decodeEach<edge::ChunkedMessage>([&decoded](const edge::ChunkedMessage &message) {
                benchmark::DoNotOptimize(message.meta().id().size());
                ++decoded;
                return true;
            });
        }
        if (decoded != commentCount) {
            state.SkipWithError("not every frame was decoded");
            break;
        }
    }
    state.counters["messages/s"] = benchmark::Counter(double(commentCount), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FramingAndDecoding)->Unit(benchmark::kMillisecond)->Apply(BenchSize::onceWhenSmoke);

// A 100,000-comment history on loopback: from connect to the completed history.
void BM_LoopbackHistory(benchmark::State &state)
{
    silenceLog();
    constexpr int segmentCount = 10;
    FakeHttpServer server;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    std::vector<edge::ChunkedEntry> entries;
    for (int s = 0; s < segmentCount; ++s) {
        const QString path = QStringLiteral("/segment/%1").arg(s);
        const QByteArray body = frames(realisticComments(commentCount / segmentCount, 1 + s * (commentCount / segmentCount)));
        auto response = FakeHttpResponse::stream();
        for (const QByteArray &piece : pieces(body))
            response.chunk(piece);
        server.on("GET", path).always(response);
        entries.push_back(segmentEntry(server.url(path).toString()));
    }
    entries.push_back(nextEntry(now));
    server.on("GET", "/view").handle([&](const FakeHttpRequest &request) {
        if (request.query.queryItemValue("at").toLongLong() < now)
            return FakeHttpResponse::stream().chunk(frames(entries));
        return FakeHttpResponse::stream().chunk(frames(std::vector<edge::ChunkedEntry>{}));
    });

    RecordingNdgrDelegate delegate;
    for (auto _ : state) {
        NdgrClient client;
        client.setDelegate(&delegate);
        delegate.reset();
        bool complete = false;
        delegate.onEvent = [&](const RecordingNdgrDelegate::Event &event) {
            if (event.text == QLatin1String("complete"))
                complete = true;
        };
        auto diagnostics = std::make_shared<ConnectionDiagnostics>([](const QString &) {});
        client.connect(server.url("/view"), QDateTime::fromSecsSinceEpoch(now - 600, Qt::UTC), diagnostics, false);
        if (!waitUntil([&] { return complete; }, 30000) || delegate.historyChats.size() != commentCount) {
            state.SkipWithError("history incomplete");
            break;
        }
        state.PauseTiming();
        client.disconnect();
        waitUntil([&] { return delegate.finished(); }, 200);
        state.ResumeTiming();
    }
    state.counters["chats"] = double(delegate.historyChats.size());
}
BENCHMARK(BM_LoopbackHistory)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5)
    ->Apply(BenchSize::onceWhenSmoke);

} // namespace
