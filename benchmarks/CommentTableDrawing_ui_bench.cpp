// What the comment table costs while a live program runs: a real main window
// (offscreen, painting into its backing store, with its real cell views,
// store, detectors, clocks and picture loader) fed by a scripted program at a
// steady rate with the usual mix of comments: Japanese, emoji, long and
// three-line comments, icons of registered users (from a loopback picture
// host), gifts with their pictures, ads, caster comments, handle names,
// user colours and the window's own system rows.
//   BM_TableFollowing/R    R comments a second for N seconds (20 for the
//                          figures) with the table following at its end;
//                          goals: at 20 a second at most 0.03 of a core, at
//                          200 at most 0.15, the worst stall under 16.7 ms;
//   BM_TableScrolledUp/R   the same with the reader scrolled up: the rows
//                          arrive out of view, at close to the store's cost;
//   BM_MemoryPerLiveRow    memory gained per live row (resident, and handed
//                          out by the allocator) over many rows taken in at
//                          the table's end, once the caches of what is
//                          drawn have filled.
// Counters: cpu_cores (processor time of the whole process per second of
// wall time), cpu_ms_per_comment, worst_stall_ms (worst lateness of a 5 ms
// probe timer), viewport_paints and painted_viewports (the area the table
// painted, in whole viewports). A rate not kept, a table without exactly the
// rows delivered, a table that does not show its newest row (following) or
// that moved (scrolled up) fails the benchmark.

#include "EventLoopWait.h"
#include "FakeHttpServer.h"
#include "TestPictures.h"
#include "support/BenchMainWindow.h"
#include "support/BenchSize.h"
#include "support/ProcessFigures.h"
#include "support/RateFeeder.h"
#include "support/StallProbe.h"

#include "Controllers/CustomView/ClickTableView.h"
#include "Controllers/MainWindowController/CommentTableModel.h"
#include "Infrastructures/ImageDownloader/ImageDownloader.h"

#include <QElapsedTimer>
#include <QPaintEvent>
#include <QScrollBar>
#include <QSet>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

namespace {

const int runSeconds = BenchSize::pick(20, 1);
const int memoryRows = BenchSize::pick(200000, 3000);
// Comments shown before a measurement, so that it does not meet first
// loads of pictures; CI's single run meets a few.
const int warmUpComments = BenchSize::pick(900, 100);
const int warmUpSettleMs = BenchSize::pick(2000, 300);

// Registered users (icons, some with nicknames, handle names or colours)
// and anonymous ones.
constexpr int registeredUsers = 240;
constexpr int anonymousUsers = 400;

const QStringList shortTexts = {
    QStringLiteral("こんばんは"),
    QStringLiteral("wwwwww"),
    QStringLiteral("8888888888"),
    QStringLiteral("それな"),
    QStringLiteral("草"),
    QStringLiteral("初見です。よろしくお願いします！"),
    QStringLiteral("音量ちょっと小さいかも"),
    QStringLiteral("おつかれさまでした〜"),
    QStringLiteral("今日は何の話をするんですか？"),
    QStringLiteral("Nice play!"),
};
const QStringList emojiTexts = {
    QStringLiteral("😂😂😂"),
    QStringLiteral("かわいい🥰"),
    QStringLiteral("🎉おめでとう🎉"),
    QStringLiteral("👏👏👏👏"),
    QStringLiteral("それはさすがに🤣"),
};
const QString longText = QStringLiteral(
    "長いコメントはこのように折り返して表示されるので、行の高さはコメントの長さと列の幅で変わります。"
    "さらに続けて書くと三行目まで届くこともあります😊");
const QString threeLines = QStringLiteral("一行目\n二行目です\n三行目🎶");

QString registeredUserId(int user)
{
    return QString::number(20000000 + user);
}

// The comment numbered `no` of the scripted program. Every text is a string
// of its own, as the stream's are.
Chat programChat(int64_t no, const QString &iconHost)
{
    Chat chat;
    chat.no = no;
    chat.date = QDateTime::currentDateTimeUtc();
    const bool registered = no % 3 != 0;
    chat.userId = registered ? registeredUserId(int(no * 7919 % registeredUsers))
                             : QStringLiteral("a:anon%1").arg(no * 104729 % anonymousUsers);
    chat.premium = no % 5 == 0 ? Premium::premium : Premium::ippan;
    if (no % 8 == 3)
        chat.comment = longText + QString::number(no);
    else if (no % 25 == 7)
        chat.comment = threeLines + QString::number(no);
    else if (no % 5 == 1)
        chat.comment = emojiTexts[no / 5 % emojiTexts.size()] + QString::number(no % 10);
    else
        chat.comment = shortTexts[no % shortTexts.size()] + QString(QLatin1Char('!')).repeated(int(no % 3));
    if (no % 97 == 0)
        chat.comment += QStringLiteral("@なまえ%1").arg(no % 13);
    if (no % 151 == 0) {
        chat.premium = Premium::caster;
        chat.comment = QStringLiteral("配信者のコメントです");
    }
    if (no % 173 == 0) {
        chat.premium = Premium::system;
        chat.chatType = ChatType::gift(QUrl(iconHost + QStringLiteral("/gifts/%1.png").arg(no % 5)));
        chat.comment = QStringLiteral("🎁 %1さんがギフトを贈りました").arg(no % 13);
    } else if (no % 211 == 0) {
        chat.premium = Premium::system;
        chat.chatType = ChatType::nicoad();
        chat.comment = QStringLiteral("【広告】%1さんが広告しました").arg(no % 11);
    }
    return chat;
}

// Counts the table's paints and the area they covered.
class PaintMeter : public QObject
{
public:
    int paints = 0;
    double paintedViewports = 0;

    void reset()
    {
        paints = 0;
        paintedViewports = 0;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
            const auto *viewport = static_cast<QWidget *>(watched);
            double area = 0;
            for (const QRect &rect : static_cast<QPaintEvent *>(event)->region())
                area += double(rect.width()) * rect.height();
            paintedViewports += area / std::max(1.0, double(viewport->width()) * viewport->height());
        }
        return false;
    }
};

// A window connected to the scripted program, with real clocks and the
// picture loader on a folder of its own; its pictures are served on
// loopback.
struct ProgramWindow {
    FakeHttpServer pictures;
    QTemporaryDir pictureCache;
    std::unique_ptr<ImageDownloader> images;
    std::unique_ptr<BenchMainWindow> window;
    MainViewController *view = nullptr;
    PaintMeter paints;
    int64_t nextNo = 1;

    ProgramWindow()
    {
        pictures.on("GET", "/icons/*").always(
            FakeHttpResponse::bytes(200, pngOf(QColor(90, 140, 200), QSize(150, 150)), "image/png"));
        pictures.on("GET", "/gifts/*").always(
            FakeHttpResponse::bytes(200, pngOf(QColor(230, 80, 80), QSize(96, 96)), "image/png"));
        window = std::make_unique<BenchMainWindow>([this](ScriptedNicoManager &session,
                                                          MainViewController::Services &services) {
            session.iconBase = pictures.origin() + QStringLiteral("/icons/");
            for (int user = 1; user < registeredUsers; user += 2)
                session.cachedNames.insert(registeredUserId(user), QStringLiteral("ニックネーム%1").arg(user));
            HandleNameManager *handleNames = services.handleNameManager;
            for (int user = 0; user < registeredUsers; user += 9)
                handleNames->setHandleName(QStringLiteral("こてはん%1").arg(user), registeredUserId(user),
                                           QStringLiteral("co1"));
            for (int user = 4; user < registeredUsers; user += 31)
                handleNames->setColor(QColor::fromHsv(user * 37 % 360, 60, 250), registeredUserId(user),
                                      QStringLiteral("co1"));
            ImageDownloader::Configuration imageConfiguration;
            imageConfiguration.cacheDirectory = pictureCache.filePath(QStringLiteral("images"));
            images = std::make_unique<ImageDownloader>(imageConfiguration);
            services.imageDownloader = images.get();
        });
        view = window->view.get();
        view->tableView()->viewport()->installEventFilter(&paints);
    }

    static void settle(int milliseconds) { BenchMainWindow::settle(milliseconds); }

    ClickTableView *table() const { return view->tableView(); }
    int rowCount() const { return window->rowCount(); }

    // One comment of the program as the session hands it over; now and
    // then the window writes a system row of its own.
    void deliverNext()
    {
        const int64_t no = nextNo++;
        view->nicoManagerDidReceiveChat(window->session, programChat(no, pictures.origin()));
        if (no % 120 == 0)
            view->logSystemMessageToTable(QStringLiteral("システム: %1 件のコメントを受信しました").arg(no));
    }
    // Rows that deliverNext() adds for the comments numbered [first, end).
    static int rowsFor(int64_t first, int64_t end)
    {
        int rows = int(end - first);
        for (int64_t no = first; no < end; ++no)
            rows += no % 120 == 0 ? 1 : 0;
        return rows;
    }

    // Every registered user's icon and every gift picture shown once, so the
    // measurement does not meet first loads.
    std::optional<std::string> warmUp()
    {
        const int expected = rowCount() + rowsFor(nextNo, nextNo + warmUpComments);
        QSet<QUrl> shownPictures;
        for (int i = 0; i < warmUpComments; ++i) {
            const Chat chat = programChat(nextNo, pictures.origin());
            if (const std::optional<QUrl> icon = window->session->userIconUrl(chat.userId);
                icon && !PremiumInfo::isSystem(chat.premium))
                shownPictures.insert(*icon);
            if (chat.chatType.isGift())
                shownPictures.insert(chat.chatType.imageUrl());
            deliverNext();
            if (i % 10 == 9)
                settle(5);
        }
        if (!waitUntil([&] { return rowCount() >= expected; }, 10000))
            return "the warm-up's rows never arrived";
        // Every picture shown has come in, so none of them lands in a
        // measurement.
        (void)waitUntil([&] { return pictures.requestCount() >= shownPictures.size(); }, 10000);
        settle(warmUpSettleMs);
        return std::nullopt;
    }

    // `count` comments in bursts, each drawn before the next comes, as fast
    // as the window takes them in; an error when their rows are not all there.
    std::optional<std::string> takeInBursts(int count)
    {
        const int expected = rowCount() + rowsFor(nextNo, nextNo + count);
        for (int i = 0; i < count; ++i) {
            deliverNext();
            if (i % 200 == 199)
                settle(1);
        }
        const bool arrived = waitUntil([&] { return rowCount() >= expected; }, 60000);
        settle(300);
        if (!arrived || rowCount() != expected)
            return "the table does not hold exactly the rows delivered";
        return std::nullopt;
    }

    // The last row shown at the bottom of the view.
    bool showsNewestRow() const
    {
        const QRect last = table()->visualRect(view->tableModel()->index(rowCount() - 1, 0));
        return last.isValid() && last.bottom() < table()->viewport()->height()
            && table()->verticalScrollBar()->value() == table()->verticalScrollBar()->maximum();
    }
};

struct RunFigures {
    double cpuSeconds = 0;
    double wallSeconds = 0;
    int64_t comments = 0;
    double worstStallMs = 0;
    bool fed = false;
    bool allRows = false;
};

// Delivers `perSecond` comments a second for `seconds` seconds, as the stream
// hands them to the window, and waits until they are all in the table.
RunFigures deliverAtRate(ProgramWindow &window, int perSecond, int seconds)
{
    const int64_t total = int64_t(perSecond) * seconds;
    const int64_t first = window.nextNo;
    const int expectedRows = window.rowCount() + ProgramWindow::rowsFor(first, first + total);
    RunFigures figures;
    StallProbe probe;
    QElapsedTimer clock;
    RateFeeder feeder(perSecond, total, [&](int64_t) { window.deliverNext(); });
    window.paints.reset();
    const double cpuBefore = ProcessFigures::cpuSeconds();
    clock.start();
    probe.start();
    feeder.start();
    figures.fed = waitUntil([&] { return feeder.isDone(); }, (seconds + 10) * 1000);
    feeder.stop();
    figures.allRows = waitUntil([&] { return window.rowCount() >= expectedRows; }, 5000);
    // The last frame is drawn before the clocks stop.
    ProgramWindow::settle(50);
    probe.stop();
    figures.wallSeconds = double(clock.nsecsElapsed()) / 1e9;
    figures.cpuSeconds = ProcessFigures::cpuSeconds() - cpuBefore;
    figures.comments = feeder.delivered();
    figures.worstStallMs = probe.worstStallMs();
    figures.allRows = figures.allRows && window.rowCount() == expectedRows;
    return figures;
}

// Runs the program at the benchmark's rate into a warmed-up window, between
// `prepare` and `check` (either may find the window wrong), and reports the
// figures; an error fails the benchmark.
using Step = std::function<std::optional<std::string>(ProgramWindow &)>;
void measureRate(benchmark::State &state, const Step &prepare, const Step &check)
{
    const int perSecond = int(state.range(0));
    for (auto _ : state) {
        ProgramWindow window;
        std::optional<std::string> error = window.warmUp();
        if (!error)
            error = prepare(window);
        if (!error) {
            const RunFigures figures = deliverAtRate(window, perSecond, runSeconds);
            state.SetIterationTime(figures.wallSeconds);
            state.counters["cpu_cores"] = figures.cpuSeconds / std::max(1e-9, figures.wallSeconds);
            state.counters["cpu_ms_per_comment"] =
                figures.cpuSeconds * 1000 / double(std::max<int64_t>(1, figures.comments));
            state.counters["worst_stall_ms"] = figures.worstStallMs;
            state.counters["viewport_paints"] = window.paints.paints;
            state.counters["painted_viewports"] = window.paints.paintedViewports;
            state.counters["comments"] = double(figures.comments);
            if (!figures.fed)
                error = "the feeder did not deliver every comment in time";
            else if (!figures.allRows)
                error = "the table does not hold exactly the rows delivered";
        }
        if (!error)
            error = check(window);
        if (error) {
            state.SkipWithError(error->c_str());
            break;
        }
    }
}

std::optional<std::string> showsNewestRow(ProgramWindow &window)
{
    if (window.showsNewestRow())
        return std::nullopt;
    return "the table does not show its newest row";
}

void BM_TableFollowing(benchmark::State &state)
{
    measureRate(state, showsNewestRow, showsNewestRow);
}
BENCHMARK(BM_TableFollowing)->Arg(20)->Arg(200)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

void BM_TableScrolledUp(benchmark::State &state)
{
    int topRow = -1;
    int scrollValue = -1;
    const auto place = [](ProgramWindow &window) {
        return std::pair(window.table()->rowAt(0), window.table()->verticalScrollBar()->value());
    };
    measureRate(
        state,
        [&](ProgramWindow &window) -> std::optional<std::string> {
            QScrollBar *bar = window.table()->verticalScrollBar();
            bar->setValue(bar->maximum() / 2);
            ProgramWindow::settle(300);
            std::tie(topRow, scrollValue) = place(window);
            return std::nullopt;
        },
        [&](ProgramWindow &window) -> std::optional<std::string> {
            if (place(window) == std::pair(topRow, scrollValue))
                return std::nullopt;
            return "the table moved while the reader was scrolled up";
        });
}
BENCHMARK(BM_TableScrolledUp)->Arg(20)->Arg(200)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

void BM_MemoryPerLiveRow(benchmark::State &state)
{
    for (auto _ : state) {
        ProgramWindow window;
        std::optional<std::string> error = window.warmUp();
        // The caches of what is drawn fill up while the first rows come in:
        // the rows after them show what each row itself takes.
        double residentBefore = 0;
        double heapBefore = 0;
        int rowsBefore = 0;
        for (const int rows : {memoryRows / 5, memoryRows}) {
            if (error)
                break;
            residentBefore = ProcessFigures::residentBytes();
            heapBefore = ProcessFigures::heapBytes();
            rowsBefore = window.rowCount();
            error = window.takeInBursts(rows);
        }
        const int rows = std::max(1, window.rowCount() - rowsBefore);
        state.counters["rows"] = rows;
        state.counters["rss_bytes_per_row"] = (ProcessFigures::residentBytes() - residentBefore) / rows;
        state.counters["heap_bytes_per_row"] = (ProcessFigures::heapBytes() - heapBefore) / rows;
        if (!error)
            error = showsNewestRow(window);
        if (error) {
            state.SkipWithError(error->c_str());
            break;
        }
    }
}
BENCHMARK(BM_MemoryPerLiveRow)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace
