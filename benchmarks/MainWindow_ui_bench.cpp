// A real main window, with its real laughter and store-room detectors, fed
// through its session reactions:
//   BM_HistoryBatch100k     a 100,000-comment history batch, from the reaction
//                           until its last row is drawn at the table's end
//                           (goal: under 500 ms);
//   BM_LiveCommentsInto200k 1,000 live comments a second for N seconds (30 for
//                           the figure) into a table of 200,000 rows: the
//                           longest stall of the main thread, as the worst
//                           lateness of a 5 ms probe timer (goal: under
//                           50 ms), and the resident memory of the process
//                           holding the 200,000 rows (goal: under 300 MB);
//   BM_LongTitle            a program titled with 200,000 characters: its
//                           preparation until the header is laid out, then
//                           the title's tip under the pointer (goal: well
//                           under 100 ms).
// Run one with --benchmark_filter=History, =Live or =LongTitle. A wait that runs out or
// a table without exactly the rows delivered fails the benchmark.

#include "EventLoopWait.h"
#include "support/BenchMainWindow.h"
#include "support/BenchSize.h"
#include "support/ProcessFigures.h"
#include "support/RateFeeder.h"
#include "support/StallProbe.h"

#include "Controllers/CustomView/ClickTableView.h"
#include "Controllers/CustomView/PointingHandButton.h"
#include "Controllers/MainWindowController/CommentTableModel.h"
#include "Controllers/MainWindowController/MainViewController.h"
#include "Managers/MessageContainer/MessageContainer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLayout>
#include <QScrollBar>
#include <QToolTip>
#include <benchmark/benchmark.h>
#include <chrono>
#include <optional>
#include <string>

namespace {

// The sizes named; CI's single run takes small ones.
const int historyBatchSize = BenchSize::pick(100000, 2000);
// Long enough in CI for the laughter detector's 2 s check to run.
const int liveSeconds = BenchSize::pick(30, 3);

const QStringList sampleTexts = {
    QStringLiteral("こんばんは"),
    QStringLiteral("wwwwww"),
    QStringLiteral("8888888888"),
    QStringLiteral("今日は何の話をするんですか？"),
    QStringLiteral("初見です。よろしくお願いします！"),
    QStringLiteral("それな"),
    QStringLiteral("音量ちょっと小さいかも"),
    QStringLiteral("長いコメントはこのように折り返して表示されるので、行の高さはコメントの長さと列の幅で変わります。"),
    QStringLiteral("草"),
    QStringLiteral("おつかれさまでした〜"),
};

// Counts paints of the table, so "shown" means drawn.
class PaintCounter : public QObject
{
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

Chat makeChat(int64_t no)
{
    Chat chat;
    chat.no = no;
    chat.date = QDateTime::currentDateTimeUtc();
    chat.comment = sampleTexts[no % sampleTexts.size()];
    // Mostly registered users, some anonymous ones, a caster now and then;
    // one comment in five hundred declares a handle name.
    chat.userId = no % 3 == 0 ? QStringLiteral("a:anon%1").arg(no % 997) : QString::number(10000 + no % 5003);
    chat.premium = no % 251 == 0 ? Premium::caster : (no % 7 == 0 ? Premium::premium : Premium::ippan);
    if (no % 500 == 0)
        chat.comment += QStringLiteral("@なまえ");
    if (no % 1009 == 0) {
        chat.premium = Premium::system;
        chat.chatType = ChatType::gift(QUrl());
        chat.comment = QStringLiteral("🎁 ギフトが贈られました");
    }
    return chat;
}

QList<Chat> makeChats(int64_t first, int count)
{
    QList<Chat> chats;
    chats.reserve(count);
    for (int i = 0; i < count; ++i)
        chats.append(makeChat(first + i));
    return chats;
}

double residentMegabytes()
{
    return ProcessFigures::residentBytes() / (1024.0 * 1024.0);
}

// One main window on a scripted session, its table's paints counted.
struct BenchWindow : BenchMainWindow {
    PaintCounter paints;

    BenchWindow() { view->tableView()->viewport()->installEventFilter(&paints); }

    // The table shows its last row at its end, and has drawn since `paintsBefore`.
    bool showsEnd(int expectedRows, int paintsBefore) const
    {
        ClickTableView *table = view->tableView();
        if (rowCount() < expectedRows || paints.paints <= paintsBefore)
            return false;
        const QScrollBar *bar = table->verticalScrollBar();
        const QRect last = table->visualRect(view->tableModel()->index(rowCount() - 1, 0));
        return bar->value() == bar->maximum() && last.isValid() && last.bottom() <= table->viewport()->height();
    }

    // Delivers a history batch and waits until its end is drawn; an error
    // when that never comes or the table does not hold exactly the batch
    // and its system row more.
    std::optional<std::string> receiveHistory(const QList<Chat> &chats, bool isFirst)
    {
        const int expected = rowCount() + int(chats.size()) + 1;
        const int paintsBefore = paints.paints;
        view->nicoManagerDidReceiveHistory(session, chats, isFirst);
        if (!waitUntil([&] { return showsEnd(expected, paintsBefore); }, 60000))
            return "the history's last row was never drawn at the table's end";
        return rowCountError(expected);
    }

    std::optional<std::string> rowCountError(int expected) const
    {
        if (rowCount() == expected)
            return std::nullopt;
        return "the table holds " + std::to_string(rowCount()) + " rows, not " + std::to_string(expected);
    }
};

void BM_HistoryBatch100k(benchmark::State &state)
{
    const QList<Chat> chats = makeChats(1, historyBatchSize);
    for (auto _ : state) {
        BenchWindow window;
        QElapsedTimer timer;
        timer.start();
        const std::optional<std::string> error = window.receiveHistory(chats, true);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        state.counters["rows"] = window.rowCount();
        state.counters["measured_rows"] = double(window.view->rowHeightCacheCount());
        if (error) {
            state.SkipWithError(error->c_str());
            break;
        }
    }
}
BENCHMARK(BM_HistoryBatch100k)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3)
    ->Apply(BenchSize::onceWhenSmoke);

void BM_LiveCommentsInto200k(benchmark::State &state)
{
    const int seconds = int(state.range(0));
    constexpr int perSecond = 1000;
    const int64_t total = int64_t(seconds) * perSecond;
    for (auto _ : state) {
        state.PauseTiming();
        BenchWindow window;
        std::optional<std::string> error = window.receiveHistory(makeChats(1, historyBatchSize), true);
        if (!error)
            error = window.receiveHistory(makeChats(historyBatchSize + 1, historyBatchSize), false);
        if (error) {
            state.SkipWithError(error->c_str());
            break;
        }
        BenchWindow::settle();
        state.counters["rss_mb_200k_rows"] = residentMegabytes();
        const int rowsBefore = window.rowCount();
        state.ResumeTiming();

        StallProbe probe;
        RateFeeder feeder(perSecond, total, [&](int64_t index) {
            window.view->nicoManagerDidReceiveChat(window.session, makeChat(2 * historyBatchSize + 1 + index));
        });
        probe.start();
        feeder.start();
        const bool fed = waitUntil([&] { return feeder.isDone(); }, (seconds + 10) * 1000);
        feeder.stop();
        // Rows are appended on later turns of the loop; a shortfall shows in the count below.
        const int expectedRows = rowsBefore + int(total);
        (void)waitUntil([&] { return window.rowCount() >= expectedRows; }, 10000);
        BenchWindow::settle();
        probe.stop();

        state.counters["worst_stall_ms"] = probe.worstStallMs();
        state.counters["live_comments"] = double(feeder.delivered());
        state.counters["rows"] = window.rowCount();
        state.counters["rss_mb_end"] = residentMegabytes();
        state.counters["at_end"] = window.showsEnd(window.rowCount(), -1) ? 1 : 0;
        if (!fed) {
            state.SkipWithError("the feeder did not deliver every comment in time");
            break;
        }
        if (const std::optional<std::string> rowError = window.rowCountError(expectedRows)) {
            state.SkipWithError(rowError->c_str());
            break;
        }
    }
}
BENCHMARK(BM_LiveCommentsInto200k)->Arg(liveSeconds)->Unit(benchmark::kSecond)->Iterations(1);

void BM_LongTitle(benchmark::State &state)
{
    BenchWindow window;
    Live live = window.session->currentLive.value();
    live.title = QStringLiteral("とても長い番組タイトル ").repeated(200000 / 12);
    live.programProvider.name = QStringLiteral("とても長い放送者名").repeated(1000);
    window.session->currentLive = live;
    PointingHandButton *title = window.view->liveTitleButton();
    for (auto _ : state) {
        window.view->nicoManagerDidPrepareLive(window.session, QStringLiteral("viewer"), live,
                                               NicoConnectContext::normal());
        // The header's texts arrive on the main queue.
        QCoreApplication::processEvents();
        window.view->layout()->activate();
        QHelpEvent hover(QEvent::ToolTip, title->rect().center(), title->mapToGlobal(title->rect().center()));
        QCoreApplication::sendEvent(title, &hover);
        if (!QToolTip::isVisible()) {
            state.SkipWithError("the title's tip did not come up");
            break;
        }
        QToolTip::hideText();
    }
}
BENCHMARK(BM_LongTitle)->Unit(benchmark::kMillisecond)->Iterations(BenchSize::pick(20, 1));

} // namespace
