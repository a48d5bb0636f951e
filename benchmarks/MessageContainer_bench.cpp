#include "ManualTaskQueue.h"
#include "Infrastructures/Logger.h"
#include "Managers/MessageContainer/MessageContainer.h"
#include "Managers/NicoManager/NdgrChatMaker.h"
#include "Records/Records.h"
#include "support/BenchSize.h"

#include <QRandomGenerator>
#include <benchmark/benchmark.h>
#include <malloc.h>

namespace {

// Records are dropped before they are built, as in the shipped program.
const bool silenced = [] {
    appLog().setup(Logger::Setup{});
    return true;
}();

// The size named; CI's single run takes a small one.
const int rowCount = BenchSize::pick(100000, 5000);

QString randomText(QRandomGenerator &random, int length)
{
    static const QString alphabet =
        QStringLiteral("あいうえおかきくけこさしすせそわらやまはなたアイウエオカキ草生えるwwwWWWabcdefgXYZ0123456789！？ー");
    QString text;
    for (int i = 0; i < length; ++i)
        text += alphabet[random.bounded(int(alphabet.size()))];
    return text;
}

struct Fixture {
    QList<Chat> chats;
    QVariantList muteWords;
    QVariantList muteUserIds;

    Fixture()
    {
        QRandomGenerator random(20241221);
        for (int i = 0; i < 50; ++i)
            muteWords.append(QVariantMap{{QStringLiteral("Word"), randomText(random, 3 + random.bounded(4))}});
        for (int i = 0; i < 1000; ++i)
            muteUserIds.append(QVariantMap{{QStringLiteral("UserId"), QString::number(10000000 + i * 7)}});
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int i = 0; i < rowCount; ++i) {
            Chat chat;
            chat.no = i + 1;
            chat.date = now;
            chat.userId = i % 3 == 0 ? QStringLiteral("a:%1").arg(random.bounded(50000), 0, 16)
                                     : QString::number(10000000 + random.bounded(20000));
            chat.comment = randomText(random, 5 + random.bounded(40));
            chat.premium = i % 10 == 0 ? Premium::premium : Premium::ippan;
            chats.append(chat);
        }
    }

    // Rows are dated by `clock`; by default, the moment they arrive.
    std::shared_ptr<MessageContainer> store(MessageContainer::Clock clock = {}) const
    {
        if (!clock)
            clock = [] { return QDateTime::currentDateTimeUtc(); };
        auto immediate = std::make_shared<ImmediateTaskQueue>();
        auto container = MessageContainer::create({immediate, immediate}, std::move(clock));
        container->setEnableMuteWords(true);
        container->setMuteWords(muteWords);
        container->setEnableMuteUserIds(true);
        container->setMuteUserIds(muteUserIds);
        return container;
    }

    std::shared_ptr<MessageContainer> filledStore(MessageContainer::Clock clock = {}) const
    {
        auto container = store(std::move(clock));
        for (const Chat &chat : chats)
            container->appendChat(chat);
        return container;
    }
};

const Fixture &fixture()
{
    static const Fixture instance;
    return instance;
}

void BM_Append100kChatsWithMutes(benchmark::State &state)
{
    const Fixture &data = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        auto store = data.store();
        state.ResumeTiming();
        for (const Chat &chat : data.chats)
            benchmark::DoNotOptimize(store->appendChat(chat));
        state.PauseTiming();
        state.counters["shown"] = double(store->filteredMessagesCopy().size());
        store.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Append100kChatsWithMutes)->Unit(benchmark::kMillisecond)->Apply(BenchSize::onceWhenSmoke);

void BM_Rebuild100kRows(benchmark::State &state)
{
    auto store = fixture().filledStore();
    for (auto _ : state)
        store->rebuildFilteredMessages({});
    state.counters["shown"] = double(store->filteredMessagesCopy().size());
}
BENCHMARK(BM_Rebuild100kRows)->Unit(benchmark::kMillisecond)->Apply(BenchSize::onceWhenSmoke);

void countActiveAuthors(benchmark::State &state, MessageContainer &store)
{
    int count = 0;
    for (auto _ : state)
        store.calculateActive([&count](int value) { count = value; });
    if (count == 0)
        state.SkipWithError("no active author counted");
    state.counters["active"] = count;
}

// The worst case: all 100,000 rows fall within the last five minutes, so the
// walk visits every one of them.
void BM_ActiveCount100kRowsAllRecent(benchmark::State &state)
{
    countActiveAuthors(state, *fixture().filledStore());
}
BENCHMARK(BM_ActiveCount100kRowsAllRecent)->Unit(benchmark::kMillisecond)->Apply(BenchSize::onceWhenSmoke);

// A busy hour: 100,000 rows over 60 minutes, so the last five minutes hold
// about 8,300 of them and the walk stops there.
void BM_ActiveCount100kRowsOverAnHour(benchmark::State &state)
{
    struct Arrival {
        QDateTime time;
        bool running = true;
    };
    auto arrival = std::make_shared<Arrival>(Arrival{QDateTime::currentDateTimeUtc().addSecs(-3600)});
    // 36 ms apart at the full size: the rows spread over the hour.
    const qint64 step = 3'600'000 / rowCount;
    auto store = fixture().filledStore([arrival, step] {
        if (arrival->running)
            arrival->time = arrival->time.addMSecs(step);
        return arrival->time;
    });
    // The hour is over: every count sees the same last five minutes.
    arrival->running = false;
    countActiveAuthors(state, *store);
}
BENCHMARK(BM_ActiveCount100kRowsOverAnHour)->Unit(benchmark::kMillisecond)->Apply(BenchSize::onceWhenSmoke);

// The heap a store takes for 100,000 comments as they come from the stream:
// each chat made from its record (UTF-8 text, numeric or hashed author) as the
// stream client makes it, appended, and dropped, so the rows alone keep what
// they hold. All rows are shown, as in a window without mutes.
void BM_RowMemory100kComments(benchmark::State &state)
{
    std::vector<dwango::nicolive::chat::data::Chat> records;
    records.reserve(size_t(rowCount));
    for (const Chat &chat : fixture().chats) {
        dwango::nicolive::chat::data::Chat record;
        record.set_no(int32_t(chat.no));
        record.set_content(chat.comment.toStdString());
        bool numeric = false;
        const qint64 rawUserId = chat.userId.toLongLong(&numeric);
        if (numeric)
            record.set_raw_user_id(rawUserId);
        else
            record.set_hashed_user_id(chat.userId.toStdString());
        records.push_back(std::move(record));
    }
    auto heapInUse = [] {
        const struct mallinfo2 info = mallinfo2();
        return double(info.uordblks + info.hblkhd);
    };
    const QDateTime now = QDateTime::currentDateTimeUtc();
    double bytesPerComment = 0;
    for (auto _ : state) {
        const double before = heapInUse();
        auto immediate = std::make_shared<ImmediateTaskQueue>();
        auto store = MessageContainer::create({immediate, immediate}, [now] { return now; });
        for (const auto &record : records)
            store->appendChat(NdgrChatMaker::makeCommentChat(record, false, now));
        bytesPerComment = (heapInUse() - before) / double(records.size());
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
    state.counters["bytes/comment"] = bytesPerComment;
}
BENCHMARK(BM_RowMemory100kComments)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Apply(BenchSize::onceWhenSmoke);

} // namespace
