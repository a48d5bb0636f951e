/*
 * Pins down the text and the decisions of the connection diagnostics object: the layout of a log
 * line, the ages of received activity, the notices about message server addresses, the error
 * summaries with their retry verdicts, and the task metrics. Tests that need exact lines build a
 * fixture whose clock values they change between calls, and compare what reaches the sink. Others
 * give only a sink, which leaves the clocks and the id to the object's defaults. Error summaries,
 * retry verdicts and metrics come from static functions, so those tests need no object, no clock
 * and no order of calls.
 */
#include "Managers/NicoManager/ConnectionDiagnostics.h"

#include <QRegularExpression>
#include <QStringList>
#include <atomic>
#include <gtest/gtest.h>
#include <set>
#include <thread>

namespace {

// The activity tail while nothing has been marked. It follows " | " in a line, and its four labels
// keep this order even when some of them carry an age.
const QString noTraffic = QStringLiteral(
    "WS受信=未受信, NDGR View受信=未受信, NDGR Segment受信=未受信, コメント受信=未受信");

// A diagnostics object whose clocks and id the test sets.
struct DiagnosticsFixture {
    // Seconds on the elapsed-time clock. The start is not zero, so a line can only show +0.0 if
    // the object subtracts its own starting value.
    double now = 500.0;
    // UTC with a millisecond part, so the expected stamp is fixed in any time zone and has to keep
    // its ".250".
    QDateTime wallClock = QDateTime(QDate(2026, 12, 21), QTime(9, 30, 15, 250), Qt::UTC);
    QStringList lines;
    // Declared last because members are initialised in order: the constructor may call the clocks,
    // and the values they read have to exist by then. The lambdas hold the fixture's address, so a
    // fixture must stay where it was built and not be copied or moved.
    ConnectionDiagnostics diagnostics{[this](const QString &line) { lines << line; },
                                      [this] { return now; }, [this] { return wallClock; },
                                      QStringLiteral("1A2B3C4D")};
};

// Takes one object through three lines to show which figure comes from which clock: the stamp from
// the wall clock, the elapsed time and the ages from the seconds clock.
TEST(ConnectionDiagnosticsTest, LinesCarryIdTimeElapsedAndActivityAges)
{
    DiagnosticsFixture f;
    f.diagnostics.log(QStringLiteral("最初"));
    EXPECT_EQ(f.lines.last(), QStringLiteral("[接続 1A2B3C4D] 2026-12-21T09:30:15.250Z +0.0秒 最初 | ") + noTraffic);

    f.now += 2.25;
    EXPECT_TRUE(f.diagnostics.markActivity(ConnectionDiagnostics::Activity::view));
    f.now += 1.0;
    EXPECT_TRUE(f.diagnostics.markActivity(ConnectionDiagnostics::Activity::comment));
    // Chosen for rounding to one decimal: elapsed is 2.25 + 1.0 + 0.04 = 3.29, printed 3.3; the
    // view mark is 1.04 old, printed 1.0; the comment mark is 0.04 old, printed 0.0.
    f.now += 0.04;
    // Moved by 3 seconds and not 3.29, so a stamp computed from the elapsed time would not match.
    f.wallClock = f.wallClock.addSecs(3);
    f.diagnostics.log(QStringLiteral("受信中"));
    EXPECT_EQ(f.lines.last(),
              QStringLiteral("[接続 1A2B3C4D] 2026-12-21T09:30:18.250Z +3.3秒 受信中 | WS受信=未受信, "
                             "NDGR View受信=1.0秒前, NDGR Segment受信=未受信, コメント受信=0.0秒前"));

    // A clock that steps back below the start never prints a negative figure.
    f.now = 100.0;
    // The differences are now 100 - 500 for the start and 100 - 502.25 for the view mark, and both
    // print as 0.0. Kinds that were never marked still read 未受信 and do not turn into an age of
    // zero.
    f.diagnostics.log(QStringLiteral("巻き戻り"));
    EXPECT_EQ(f.lines.last(),
              QStringLiteral("[接続 1A2B3C4D] 2026-12-21T09:30:18.250Z +0.0秒 巻き戻り | WS受信=未受信, "
                             "NDGR View受信=0.0秒前, NDGR Segment受信=未受信, コメント受信=0.0秒前"));
}

TEST(ConnectionDiagnosticsTest, MarksReportTheFirstOfEachActivityOnce)
{
    DiagnosticsFixture f;
    // Each kind needs a first time of its own. With one flag shared by them, the second kind in
    // the loop would already get false.
    for (auto activity : ConnectionDiagnostics::allActivities) {
        EXPECT_TRUE(f.diagnostics.markActivity(activity));
        EXPECT_FALSE(f.diagnostics.markActivity(activity));
    }
    EXPECT_EQ(f.diagnostics.nextRequestNumber(), 1);
    EXPECT_EQ(f.diagnostics.nextRequestNumber(), 2);
    // Marking and numbering only change state. A line comes from an explicit log or note call.
    EXPECT_TRUE(f.lines.isEmpty());
}

TEST(ConnectionDiagnosticsTest, DefaultIdIsEightUpperCaseHexDigits)
{
    ConnectionDiagnostics diagnostics([](const QString &) {});
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}$")).match(diagnostics.id()).hasMatch())
        << diagnostics.id().toStdString();
    // Two objects built alike must differ in id, or their lines could not be told apart in one
    // log.
    EXPECT_NE(ConnectionDiagnostics([](const QString &) {}).id(), diagnostics.id());
}

// Three notices cover nothing to compare with, the same address, and a changed one. The flag says
// whether the caller adopted the address, and the adopted one stays the reference for the first
// comparison.
TEST(ConnectionDiagnosticsTest, MessageServerNoticesCompareWithAdoptedAndLatestAddress)
{
    DiagnosticsFixture f;
    const QString first = QStringLiteral("https://mpn.example/view/v4/A");
    f.diagnostics.noteMessageServer(first, true);
    f.diagnostics.noteMessageServer(first, false);
    // Address A is both the adopted and the latest one until this call, so both comparisons switch
    // to 変更あり together.
    f.diagnostics.noteMessageServer(QStringLiteral("https://mpn.example/view/v4/B"), false);
    // Ends at "#", so each expectation starts with the notice's running number, counted from 1 by
    // the object. The full comparison also shows that a line holds only the results and not the
    // addresses.
    const QString prefix = QStringLiteral("[接続 1A2B3C4D] 2026-12-21T09:30:15.250Z +0.0秒 視聴用WS: messageServer通知 #");
    const QString suffix = QStringLiteral(" | ") + noTraffic;
    ASSERT_EQ(f.lines.size(), 3);
    EXPECT_EQ(f.lines[0], prefix + QStringLiteral("1, 初回採用URLと比較=比較対象なし, 前回通知URLと比較=比較対象なし, 処理=初回通知を採用") + suffix);
    EXPECT_EQ(f.lines[1], prefix + QStringLiteral("2, 初回採用URLと比較=同一, 前回通知URLと比較=同一, 処理=初回以降のため無視") + suffix);
    EXPECT_EQ(f.lines[2], prefix + QStringLiteral("3, 初回採用URLと比較=変更あり, 前回通知URLと比較=変更あり, 処理=初回以降のため無視") + suffix);
}

// Four threads each take 500 numbers and write 500 lines on one object, which is enough overlap to
// expose a lost update in the counter.
TEST(ConnectionDiagnosticsTest, CountersStayConsistentAcrossThreads)
{
    // Atomic because the sink runs on the thread that logs, so several threads may increase it at
    // once.
    std::atomic<int> lineCount{0};
    ConnectionDiagnostics diagnostics([&](const QString &) { ++lineCount; });
    // One vector per thread, so the workers need no lock of their own. The lambda's reference is
    // to the array element, which outlives the loop and the threads.
    std::vector<qint64> numbers[4];
    std::vector<std::thread> threads;
    for (auto &mine : numbers)
        threads.emplace_back([&diagnostics, &mine] {
            for (int i = 0; i < 500; ++i) {
                mine.push_back(diagnostics.nextRequestNumber());
                diagnostics.markActivity(ConnectionDiagnostics::Activity::segment);
                diagnostics.log(QStringLiteral("並行"));
            }
        });
    // The vectors may only be read after the join; before it the workers are still appending.
    for (auto &thread : threads)
        thread.join();
    // A set drops duplicates, so size 2000 with smallest 1 and largest 2000 proves that each
    // number from 1 to 2000 was given out once, with no gap.
    std::set<qint64> all;
    for (const auto &mine : numbers)
        all.insert(mine.begin(), mine.end());
    EXPECT_EQ(all.size(), 2000u);
    EXPECT_EQ(*all.begin(), 1);
    EXPECT_EQ(*all.rbegin(), 2000);
    EXPECT_EQ(diagnostics.nextRequestNumber(), 2001);
    EXPECT_EQ(lineCount.load(), 2000);
}

// The sink calls back into the object while a line is being delivered. An object that held a plain
// mutex during the sink call would block itself here.
TEST(ConnectionDiagnosticsTest, SinkMayLogAgainFromInsideALine)
{
    QStringList lines;
    // The pointer exists before the object because the sink has to capture it by reference. It is
    // filled by the time the first line is logged.
    std::unique_ptr<ConnectionDiagnostics> diagnostics;
    diagnostics = std::make_unique<ConnectionDiagnostics>([&](const QString &line) {
        lines << line;
        // Only the first line triggers another, otherwise the sink would recurse without end. The
        // outer line is appended before the nested call, so the nested one is at index 1.
        if (lines.size() == 1)
            diagnostics->log(QStringLiteral("二行目"));
    });
    diagnostics->log(QStringLiteral("一行目"));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].contains(QStringLiteral("二行目")));
}

} // namespace

#include "Infrastructures/Http/HttpError.h"
#include "Infrastructures/Http/HttpTaskMetrics.h"
#include "Infrastructures/WebSocketError.h"
#include "Managers/NicoManager/NdgrRequestThrottle.h"
#include "Managers/NicoManager/NicoError.h"

namespace {

// The stream client's own errors read as system error objects.
ErrorPtr streamError(int code)
{
    // The domain string is what marks these errors; the type is shared with the POSIX and
    // unknown-domain rows below. Codes 0, 1 and 2 each have their own text in the table.
    return makeError<SystemError>(QStringLiteral("Mivolta.NdgrStreamError"), code);
}

// One table row. Summary and retry verdict are checked on the same error object, and the name is
// printed when either fails.
struct ErrorCase {
    const char *name;
    ErrorPtr error;
    QString summary;
    bool retryable;
};

TEST(ConnectionDiagnosticsTest, SummariesAndRetryTestLookThroughEveryWrapper)
{
    using Failure = NdgrRequestThrottle::Failure;
    const ErrorPtr timedOut = UrlError::make(UrlError::timedOut);
    // The wrapper shows in the text: this one reads 通信失敗(...), while a bare URL error gives only
    // its domain and code.
    const ErrorPtr sessionTimeOut = HttpError::sessionTaskFailed(timedOut);
    // Wrappers are opened until a telling error appears. In the row that pairs a session time-out
    // with status 503, the first argument of the retry failure decides, so the summary gives -1001
    // and not HTTP 503. The live session wrapper around such a failure changes nothing.
    const std::vector<ErrorCase> cases{
        {"none", nullptr, QStringLiteral("なし"), false},
        {"session task time-out", sessionTimeOut, QStringLiteral("通信失敗(NSURLErrorDomain(code=-1001))"), true},
        {"retry failure around a session time-out",
         HttpError::requestRetryFailed(sessionTimeOut, HttpError::unacceptableStatusCode(503)),
         QStringLiteral("通信失敗(NSURLErrorDomain(code=-1001))"), true},
        {"live session transport around a retry failure",
         NicoError::transport(HttpError::requestRetryFailed(sessionTimeOut, timedOut)),
         QStringLiteral("通信失敗(NSURLErrorDomain(code=-1001))"), true},
        {"lost connection", HttpError::sessionTaskFailed(UrlError::make(UrlError::networkConnectionLost)),
         QStringLiteral("通信失敗(NSURLErrorDomain(code=-1005))"), true},
        {"not connected", UrlError::make(UrlError::notConnectedToInternet),
         QStringLiteral("NSURLErrorDomain(code=-1009)"), true},
        {"cannot connect", UrlError::make(UrlError::cannotConnectToHost), QStringLiteral("NSURLErrorDomain(code=-1004)"), true},
        {"cannot find host", UrlError::make(UrlError::cannotFindHost), QStringLiteral("NSURLErrorDomain(code=-1003)"), true},
        {"DNS failed", UrlError::make(UrlError::dnsLookupFailed), QStringLiteral("NSURLErrorDomain(code=-1006)"), true},
        {"bad server response", HttpError::sessionTaskFailed(UrlError::make(UrlError::badServerResponse)),
         QStringLiteral("通信失敗(NSURLErrorDomain(code=-1011))"), false},
        {"URL cancel", UrlError::make(UrlError::cancelled), QStringLiteral("NSURLErrorDomain(code=-999)"), false},
        {"status 429", HttpError::unacceptableStatusCode(429), QStringLiteral("HTTP 429"), true},
        {"status 500", HttpError::unacceptableStatusCode(500), QStringLiteral("HTTP 500"), true},
        {"status 599", HttpError::unacceptableStatusCode(599), QStringLiteral("HTTP 599"), true},
        {"status 404", HttpError::unacceptableStatusCode(404), QStringLiteral("HTTP 404"), false},
        {"status 600", HttpError::unacceptableStatusCode(600), QStringLiteral("HTTP 600"), false},
        {"validation without status", HttpError::responseValidationFailed(QStringLiteral("type")),
         QStringLiteral("HTTP応答検証失敗"), false},
        {"explicit cancel", HttpError::explicitlyCancelled(), QStringLiteral("キャンセル"), false},
        {"other client error", HttpError::sessionInvalidated(),
         QStringLiteral("HTTPエラー(code=") + QString::number(int(HttpError::Kind::sessionInvalidated)) + QStringLiteral(")"), false},
        {"throttle give-up inside a retry failure",
         HttpError::requestRetryFailed(Failure::rateLimitExhausted(), HttpError::unacceptableStatusCode(429)),
         QStringLiteral("HTTP 429: 待機再試行上限に到達"), false},
        {"too long a wait inside an adaptation failure", HttpError::requestAdaptationFailed(Failure::serverWaitTooLong()),
         QStringLiteral("HTTP 429: サーバー指定の待機時間が上限を超過"), false},
        {"adaptation failure around a time-out", HttpError::requestAdaptationFailed(timedOut),
         QStringLiteral("NSURLErrorDomain(code=-1001)"), false},
        {"program ended", streamError(0), QStringLiteral("NDGR放送終了通知"), false},
        {"invalid segment", streamError(1), QStringLiteral("NDGR Segment取得先が不正"), false},
        {"truncated frame", streamError(2), QStringLiteral("NDGRフレーム途中で受信終了"), true},
        {"truncated frame behind the live session", NicoError::transport(streamError(2)),
         QStringLiteral("NDGRフレーム途中で受信終了"), true},
        {"web socket", makeError<WebSocketError>(QStringLiteral("protocolError"), quint16(1002)),
         QStringLiteral("WebSocketエラー(type=protocolError, code=1002)"), false},
        {"other live session case", NicoError::make(NicoError::Case::noMessageServerInfo),
         QStringLiteral("その他(code=3)"), false},
        {"posix", makeError<SystemError>(QString::fromLatin1(UrlError::posixDomain), 32),
         QStringLiteral("NSPOSIXErrorDomain(code=32)"), false},
        {"unknown domain", makeError<SystemError>(QStringLiteral("org.example"), 7), QStringLiteral("その他(code=7)"), false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ConnectionDiagnostics::errorSummary(c.error), c.summary) << c.name;
        // The verdict is not a function of the text alone. Status 429 and 500 to 599 are
        // retryable, 404 and 600 are not, yet a throttle failure that also reads HTTP 429 is
        // final. A time-out is retryable bare or in a session failure, but not inside an
        // adaptation failure.
        EXPECT_EQ(ConnectionDiagnostics::isRetryable(c.error), c.retryable) << c.name;
    }
}

TEST(ConnectionDiagnosticsTest, StreamCompletionIsLoggedOnlyForErrorsOrLeftoverBytes)
{
    DiagnosticsFixture f;
    const QString label = QStringLiteral("NDGR Segment受信 HTTP#3");
    // A normal end writes nothing, however many bytes came in: the 120 received bytes do not
    // matter, only an error or unparsed bytes do.
    f.diagnostics.logStreamCompletion(200, nullptr, label, 120, 0);
    EXPECT_TRUE(f.lines.isEmpty());

    f.diagnostics.logStreamCompletion(200, nullptr, label, 120, 7);
    // An error is enough by itself, with both byte counts at zero. The missing status stands for a
    // request that got no response, and prints as なし.
    f.diagnostics.logStreamCompletion(std::nullopt, HttpError::sessionTaskFailed(UrlError::make(UrlError::timedOut)),
                                      label, 0, 0);
    ASSERT_EQ(f.lines.size(), 2);
    EXPECT_TRUE(f.lines[0].contains(
        QStringLiteral(" NDGR Segment受信 HTTP#3: 完了 status=200, error=なし, 受信=120bytes, 未解析=7bytes | ")));
    EXPECT_TRUE(f.lines[1].contains(QStringLiteral(
        " NDGR Segment受信 HTTP#3: 完了 status=なし, error=通信失敗(NSURLErrorDomain(code=-1001)), 受信=0bytes, 未解析=0bytes | ")));
}

TEST(ConnectionDiagnosticsTest, TaskMetricsGiveOneLinePerTransaction)
{
    HttpTaskMetrics metrics;
    metrics.taskStart = 10.0;
    metrics.taskEnd = 12.5;
    // A task without transactions still yields one line, so its total time of 12.5 - 10.0 = 2.500
    // is not lost.
    EXPECT_EQ(ConnectionDiagnostics::taskMetricsSummary(metrics),
              QStringList{QStringLiteral("task全体=2.500秒, リダイレクト=0回, 取引計測なし")});

    // The four times are 0.25 apart, so sending, waiting and body each give 0.250. The lookup,
    // connect and TLS times stay unset and must read 記録なし, not zero.
    HttpTaskMetrics::Transaction redirected;
    redirected.requestStart = 10.0;
    redirected.requestEnd = 10.25;
    redirected.responseStart = 10.5;
    redirected.responseEnd = 10.75;
    redirected.networkProtocolName = QStringLiteral("http/1.1");
    redirected.statusCode = 302;
    HttpTaskMetrics::Transaction streaming;
    streaming.requestStart = 11.0;
    // Equal to the start on purpose: a measured length of zero prints 0.000, unlike a missing
    // measurement.
    streaming.requestEnd = 11.0;
    // No response end is set, so the body counts as unfinished and is measured up to the end of
    // the task: 12.5 - 11.5 = 1.000.
    streaming.responseStart = 11.5;
    streaming.networkProtocolName = QStringLiteral("spdy/3");
    streaming.reusedConnection = true;
    streaming.fromCache = true;
    metrics.redirectCount = 1;
    metrics.transactions = {redirected, streaming};
    const QStringList lines = ConnectionDiagnostics::taskMetricsSummary(metrics);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("task全体=2.500秒, リダイレクト=1回, 取引=1/2, DNS=記録なし, 接続(TLS含む)=記録なし, "
                                       "TLS=記録なし, 送信=0.250秒, 応答待ち=0.250秒, 本文受信=0.250秒, protocol=http/1.1, "
                                       "接続再利用=記録なし, 取得元=不明, status=302"));
    EXPECT_EQ(lines[1], QStringLiteral("task全体=2.500秒, リダイレクト=1回, 取引=2/2, DNS=記録なし, 接続(TLS含む)=記録なし, "
                                       "TLS=記録なし, 送信=0.000秒, 応答待ち=0.500秒, 本文受信=未完了(1.000秒), "
                                       "protocol=その他, 接続再利用=true, 取得元=キャッシュ, status=なし"));
}

} // namespace
