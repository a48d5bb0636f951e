// The comment search of a real main window holding 200,000 shown rows:
//   BM_SearchOf200kRows  from Return in the search field until the first
//                        match is selected (goal: under 300 ms), and the
//                        longest stall of the main thread meanwhile, as the
//                        worst lateness of a 5 ms probe timer (goal: under
//                        50 ms). Each iteration searches a new text; the
//                        first one also meets every user's handle name for
//                        the first time (the store's cache is cold).
// A table that never fills to its 200,000 rows, or holds another count,
// fails the benchmark, as does a search that selects nothing.

#include "support/BenchSize.h"
#include "support/StallProbe.h"
#include "ui/MainViewHarness.h"

#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <optional>
#include <string>

namespace {

// The size named; CI's single run takes a small one that still holds a
// match of every word.
const int rowCount = BenchSize::pick(200000, 10000);
// One comment in `matchEvery` holds the searched word, the first of them
// past the middle of the table.
constexpr int matchEvery = 997;

const QStringList sampleTexts = {
    QStringLiteral("こんばんは"),
    QStringLiteral("今日は何の話をするんですか？"),
    QStringLiteral("初見です。よろしくお願いします！"),
    QStringLiteral("音量ちょっと小さいかも"),
    QStringLiteral("長いコメントはこのように折り返して表示されるので、行の高さはコメントの長さと列の幅で変わります。"),
    QStringLiteral("おつかれさまでした〜"),
};

Chat makeChat(int no, const QString &word)
{
    Chat chat;
    chat.no = no;
    chat.date = QDateTime::currentDateTimeUtc();
    chat.comment = sampleTexts[no % sampleTexts.size()];
    if (no > rowCount / 2 && no % matchEvery == 0)
        chat.comment += word;
    // Registered users with nicknames and handle names, and anonymous ones.
    chat.userId = no % 3 == 0 ? QStringLiteral("a:anon%1").arg(no % 997) : QString::number(10000 + no % 5003);
    chat.premium = Premium::ippan;
    return chat;
}

// A real window on a scripted session (the widget tests' harness).
struct SearchWindow {
    MainViewHarness harness{QSize(960, 720)};
    MainViewController *view = harness.view.get();
    // Why the window is not the one named; none when it is.
    std::optional<std::string> error;

    explicit SearchWindow(const QStringList &words)
    {
        for (int user = 0; user < 5003; user += 7)
            harness.handleNames->setHandleName(QStringLiteral("なまえ%1").arg(user), QString::number(10000 + user),
                                               QStringLiteral("co1"));
        for (int user = 0; user < 5003; user += 2)
            harness.session->cachedNames.insert(QString::number(10000 + user), QStringLiteral("nick%1").arg(user));
        harness.connectTo();

        // Every iteration's word occurs in its own rows.
        QList<Chat> chats;
        chats.reserve(rowCount);
        for (int no = 1; no <= rowCount; ++no)
            chats.append(makeChat(no, words[no / matchEvery % words.size()]));
        // The rows of the connect, the comments and the history's own system row.
        const int expectedRows = view->tableModel()->rowCount() + rowCount + 1;
        view->nicoManagerDidReceiveHistory(harness.session, chats, true);
        const bool filled = waitUntil([&] { return view->tableModel()->rowCount() >= expectedRows; }, 120000);
        MainViewHarness::settle();
        const int rows = view->tableModel()->rowCount();
        if (!filled || rows != expectedRows)
            error = "the table holds " + std::to_string(rows) + " rows, not " + std::to_string(expectedRows);
        view->showCommentSearch();
        view->commentSearchField()->setFocus();
    }

    int selectedRow() const
    {
        const QModelIndexList rows = view->tableView()->selectionModel()->selectedRows();
        return rows.isEmpty() ? -1 : rows.first().row();
    }
};

void BM_SearchOf200kRows(benchmark::State &state)
{
    const QStringList words = {QStringLiteral("ぴかぴか"), QStringLiteral("ふわふわ"), QStringLiteral("きらきら"),
                               QStringLiteral("もちもち"), QStringLiteral("つやつや")};
    SearchWindow window(words);
    if (window.error) {
        state.SkipWithError(window.error->c_str());
        return;
    }
    double worstSearchMs = 0;
    double worstStallMs = 0;
    int iteration = 0;
    for (auto _ : state) {
        const QString word = words[iteration++ % words.size()];
        window.view->tableView()->clearSelection();
        window.view->commentSearchField()->setText(word);

        StallProbe probe;
        probe.start();
        // The probe runs a little before Return, so the key's own work shows as lateness.
        (void)waitUntil([] { return false; }, 20);

        QElapsedTimer search;
        search.start();
        QTest::keyClick(window.view->commentSearchField(), Qt::Key_Return);
        const bool selected = waitUntil([&] { return window.selectedRow() >= 0; }, 10000);
        const double searchMs = double(search.nsecsElapsed()) / 1e6;
        (void)waitUntil([] { return false; }, 20);
        probe.stop();

        state.SetIterationTime(searchMs / 1000);
        worstSearchMs = std::max(worstSearchMs, searchMs);
        worstStallMs = std::max(worstStallMs, probe.worstStallMs());
        if (!selected) {
            state.SkipWithError("no match was selected");
            break;
        }
    }
    state.counters["rows"] = window.view->tableModel()->rowCount();
    state.counters["matches"] = double(window.view->commentSearchState().matchedRows.size());
    state.counters["worst_return_to_selection_ms"] = worstSearchMs;
    state.counters["worst_stall_ms"] = worstStallMs;
}
BENCHMARK(BM_SearchOf200kRows)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5)
    ->Apply(BenchSize::onceWhenSmoke);

} // namespace
