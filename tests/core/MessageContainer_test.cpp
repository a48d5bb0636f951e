/*
 * Checks how a message store numbers, filters, merges and counts its rows. The fixture's queues
 * run only when a test says so and its clock is set by the test, so each interleaving of appends,
 * clears, rebuilds and counts is chosen and repeatable. A rebuild filters on the background queue
 * and swaps its list in on the main queue, while a count finishes on the background queue; between
 * those steps the tests change rows or settings. The last tests do the same work on real threads,
 * where the results must hold whatever the timing.
 */
#include "LogCapture.h"
#include "ManualTaskQueue.h"
#include "Managers/MessageContainer/MessageContainer.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

namespace {

QVariantList words(std::initializer_list<const char *> list)
{
    QVariantList entries;
    for (const char *word : list)
        entries.append(QVariantMap{{QStringLiteral("Word"), QString::fromUtf8(word)}});
    return entries;
}

QVariantList userIds(std::initializer_list<const char *> list)
{
    QVariantList entries;
    for (const char *id : list)
        entries.append(QVariantMap{{QStringLiteral("UserId"), QString::fromUtf8(id)}});
    return entries;
}

// The date lies before the fixture's clock, so a row dated by the comment and not by the clock
// would be noticed.
Chat chat(const QString &userId, const QString &comment, Premium premium = Premium::ippan)
{
    Chat c;
    c.userId = userId;
    c.comment = comment;
    c.premium = premium;
    c.date = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    return c;
}

class MessageContainerTest : public ::testing::Test
{
protected:
    // Members are initialised in declaration order, so store has to stay last: it takes both
    // queues and a clock that reads now. The clock reads the member at each call, so assigning now
    // moves the store's time.
    MessageContainerTest()
        : background(std::make_shared<ManualTaskQueue>())
        , main(std::make_shared<ManualTaskQueue>())
        , now(QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC))
        , store(MessageContainer::create({background, main}, [this] { return now; }))
    {
    }

    // The lock covers both the reading of messageNo and the append, so no other row can take that
    // number in between.
    MessageContainer::AppendResult appendSystem(const QString &text)
    {
        const auto guard = store->lock();
        return store->appendMessage({store->messageNo(), SystemMessage{text}, now});
    }

    MessageContainer::AppendResult appendDebug(const QString &text)
    {
        const auto guard = store->lock();
        return store->appendMessage({store->messageNo(), DebugMessage{text, 1}, now});
    }

    QStringList shownTexts() const
    {
        QStringList texts;
        for (const Message &row : store->filteredMessagesCopy()) {
            if (const ChatMessage *c = row.chat())
                texts << c->comment;
            else if (const SystemMessage *s = row.system())
                texts << s->message;
            else if (const DebugMessage *d = row.debug())
                texts << d->message + QStringLiteral("x") + QString::number(d->repeatCount);
        }
        return texts;
    }

    // Only queues the work: the shown rows stay as they are until the background queue and then
    // the main queue have run.
    void rebuild(bool *completed = nullptr)
    {
        store->rebuildFilteredMessages([completed] {
            if (completed)
                *completed = true;
        });
    }

    // Runs everything waiting on the background queue, a pending rebuild included. The result
    // stays empty if the request was skipped.
    std::optional<int> countActive()
    {
        std::optional<int> result;
        store->calculateActive([&result](int count) { result = count; });
        background->runAll();
        return result;
    }

    std::shared_ptr<ManualTaskQueue> background;
    std::shared_ptr<ManualTaskQueue> main;
    QDateTime now;
    std::shared_ptr<MessageContainer> store;
};

TEST_F(MessageContainerTest, NumbersRowsAndMarksFirstCommentsUntilRemoveAll)
{
    const auto first = store->appendChat(chat("1", "a"));
    ASSERT_TRUE(first.message);
    EXPECT_EQ(first.message->messageNo, 0);
    EXPECT_EQ(first.message->date, now);
    EXPECT_TRUE(first.message->chat()->isFirst);
    EXPECT_EQ(first.count, 1);

    EXPECT_FALSE(store->appendChat(chat("1", "b")).message->chat()->isFirst);
    // System authors never get the mark, and do not use it up.
    EXPECT_FALSE(store->appendChat(chat("2", "c", Premium::caster)).message->chat()->isFirst);
    EXPECT_TRUE(store->appendChat(chat("2", "d")).message->chat()->isFirst);
    EXPECT_EQ(appendSystem("notice").count, 5);
    EXPECT_EQ(store->messageNo(), 5);

    // A muted first comment still uses up the author's mark.
    store->setEnableMuteUserIds(true);
    store->setMuteUserIds(userIds({"3"}));
    const auto muted = store->appendChat(chat("3", "e"));
    EXPECT_FALSE(muted.appended);
    EXPECT_FALSE(muted.message);
    EXPECT_EQ(muted.count, 5);
    store->setEnableMuteUserIds(false);
    EXPECT_FALSE(store->appendChat(chat("3", "f")).message->chat()->isFirst);

    // Clearing starts the numbers and the first-comment marks again but keeps the mute settings,
    // as the last two checks show.
    store->removeAll();
    EXPECT_EQ(store->messageNo(), 0);
    EXPECT_TRUE(store->sourceMessages().isEmpty());
    EXPECT_TRUE(store->filteredMessagesCopy().isEmpty());
    const auto again = store->appendChat(chat("1", "g"));
    EXPECT_EQ(again.message->messageNo, 0);
    EXPECT_TRUE(again.message->chat()->isFirst);
    EXPECT_FALSE(store->enableMuteUserIds());
    EXPECT_EQ(store->muteUserIds(), userIds({"3"}));
}

// Words match anywhere in a comment, across case in full-width and Greek letters too, and across
// composed and decomposed accents: "cafe" with U+0301 finds "café" and the reverse. An empty word
// or an entry without "Word" mutes nothing, yet an empty word does not stop the one after it, as
// "zz" in "azzb" shows.
TEST_F(MessageContainerTest, MuteWordsIgnoreCaseAndMatchNothingWhenEmpty)
{
    const struct {
        QVariantList words;
        const char *comment;
        bool muted;
    } cases[] = {
        {words({"ABC"}), "xabcx", true},
        {words({"abc"}), "XABCX", true},
        {words({"ＡＢＣ"}), "ａｂｃです", true},
        {words({"ΣΟΦΊΑ"}), "σοφία", true},
        {words({"草"}), "大草原", true},
        {words({"cafe\u0301"}), "un café", true},
        {words({"café"}), "un cafe\u0301!", true},
        {words({"abd"}), "abc", false},
        {words({""}), "anything", false},
        {words({"", "zz"}), "azzb", true},
        {QVariantList{QVariantMap{}, QVariantMap{{"UserId", "abc"}}}, "abc", false},
        {words({"abc"}), "", false},
        {words({"bcd", "xyz", "abcd"}), "xxabcdxx", true},
        {words({"😀"}), "smile😀", true},
        {words({"\U0001F600x"}), "\U0001F600y", false},
    };
    store->setEnableMuteWords(true);
    for (const auto &c : cases) {
        store->setMuteWords(c.words);
        const auto result = store->appendChat(chat("1", QString::fromUtf8(c.comment)));
        EXPECT_EQ(result.appended, !c.muted) << c.comment;
    }
    store->setEnableMuteWords(false);
    store->setMuteWords(words({"abc"}));
    EXPECT_TRUE(store->appendChat(chat("1", "abc")).appended);
}

// The id has to match as a whole and in its case: 123 does not mute 1234, nor does abcDEF mute
// abcdef.
TEST_F(MessageContainerTest, MuteUserIdsMatchExactlyButKeepTheRowsOfTheUser)
{
    const struct {
        const char *userId;
        bool muted;
    } cases[] = {{"123", true}, {"1234", false}, {"x123", false}, {"abcDEF", true}, {"abcdef", false}, {"", false}};
    store->setEnableMuteUserIds(true);
    // The entries without "UserId" must not be read as an empty id, or the last case, a comment
    // with an empty user id, would be muted.
    store->setMuteUserIds(userIds({"123", "abcDEF"}) + QVariantList{QVariantMap{}, QVariantMap{{"Word", ""}}});
    for (const auto &c : cases)
        EXPECT_EQ(store->appendChat(chat(c.userId, "hi")).appended, !c.muted) << c.userId;

    store->appendChat(chat("123", "second"));
    // Muting hides rows but keeps them in the source, so both muted comments of user 123 are
    // found.
    const QList<Message> rows = store->messages(QStringLiteral("123"));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].chat()->comment, QStringLiteral("hi"));
    EXPECT_EQ(rows[1].chat()->comment, QStringLiteral("second"));
    EXPECT_TRUE(store->messages(QStringLiteral("12")).isEmpty());
    // Muted authors still count as active.
    EXPECT_EQ(countActive(), 6);
}

TEST_F(MessageContainerTest, RepeatedDebugRowsMergeOnlyWhenNothingCameInBetween)
{
    store->setEnableDebugMessage(true);
    store->setEnableMuteWords(true);
    store->setMuteWords(words({"muted"}));

    const auto a = appendDebug("d");
    EXPECT_TRUE(a.appended);
    EXPECT_EQ(a.count, 1);
    for (int i = 0; i < 2; ++i) {
        const auto repeat = appendDebug("d");
        EXPECT_FALSE(repeat.appended);
        EXPECT_EQ(repeat.count, 1);
        EXPECT_EQ(repeat.updatedPosition, 0);
    }
    appendSystem("sys");
    appendDebug("d");
    // Hidden by the mute word, yet it separates the debug rows around it: they show as two rows of
    // one, not as "dx2".
    store->appendChat(chat("1", "muted here"));
    appendDebug("d");
    appendDebug("e");
    appendDebug("d");
    appendDebug("d");

    EXPECT_EQ(shownTexts(), (QStringList{"dx3", "sys", "dx1", "dx1", "ex1", "dx2"}));
    EXPECT_EQ(store->sourceMessages().size(), 10);
    // The shown row counts the run; the rows it stands for are kept as they came.
    for (const Message &row : store->sourceMessages()) {
        if (row.debug()) {
            EXPECT_EQ(row.debug()->repeatCount, 1) << row.messageNo;
        }
    }
    const QList<Message> shown = store->filteredMessagesCopy();
    EXPECT_EQ(shown[0].messageNo, 0);
    // A merged row carries the number of the first row of its run; the last two d rows are 8 and
    // 9.
    EXPECT_EQ(shown[5].messageNo, 8);
}

// Debug rows are off at first but kept in the source. Turning them on changes nothing shown until
// a rebuild, which merges the repeats as an append would.
TEST_F(MessageContainerTest, HiddenDebugRowsAppearMergedAfterARebuild)
{
    appendDebug("d");
    appendDebug("d");
    appendSystem("sys");
    appendDebug("d");
    EXPECT_EQ(shownTexts(), QStringList{"sys"});

    store->setEnableDebugMessage(true);
    bool completed = false;
    LogCapture log;
    rebuild(&completed);
    background->runAll();
    EXPECT_EQ(shownTexts(), QStringList{"sys"}); // not swapped in before the main queue runs
    main->runAll();
    EXPECT_TRUE(completed);
    EXPECT_EQ(shownTexts(), (QStringList{"dx2", "sys", "dx1"}));
    EXPECT_TRUE(log.contains(Logger::Level::debug, "completed to rebuild filtered messages"));
}

TEST_F(MessageContainerTest, RowsAppendedDuringARebuildAreFilteredWithTheNewSettings)
{
    store->appendChat(chat("1", "keep"));
    store->appendChat(chat("1", "drop old"));
    store->setEnableMuteWords(true);
    store->setMuteWords(words({"drop"}));
    rebuild();
    background->runAll();
    // Arrives while the rebuilt list waits for the main queue; the old list
    // takes it at once, the new one re-filters it.
    store->appendChat(chat("1", "drop new"));
    store->appendChat(chat("1", "fresh"));
    main->runAll();
    EXPECT_EQ(shownTexts(), (QStringList{"keep", "fresh"}));
}

// The first rebuild leaves beta and the second alpha, so alpha must be shown in either order of
// finishing. A late swap-in of the first would bring back the list for settings that no longer
// hold.
TEST_F(MessageContainerTest, TheLastStartedRebuildWinsWhicheverFinishesFirst)
{
    store->appendChat(chat("1", "alpha"));
    store->appendChat(chat("2", "beta"));
    store->setEnableMuteWords(true);

    for (bool newestFirst : {false, true}) {
        store->setMuteWords(words({"alpha"}));
        rebuild();
        store->setMuteWords(words({"beta"}));
        rebuild();
        if (newestFirst) {
            background->runNewest();
            main->runAll();
            background->runAll();
            main->runAll();
        } else {
            background->runAll();
            main->runOldest();
            main->runOldest();
        }
        EXPECT_EQ(shownTexts(), QStringList{"alpha"}) << newestFirst;
    }
}

// A finished list may still wait for the main queue when the program changes. Its swap-in must not
// bring the old rows back, yet its completion still runs, so a caller waiting for it is not left
// hanging.
TEST_F(MessageContainerTest, ARebuildStartedBeforeRemoveAllKeepsTheOldRowsOut)
{
    store->appendChat(chat("1", "old program"));
    bool completed = false;
    rebuild(&completed);
    background->runAll();
    store->removeAll();
    store->appendChat(chat("2", "new program"));
    main->runAll();
    EXPECT_TRUE(completed);
    EXPECT_EQ(shownTexts(), QStringList{"new program"});

    // The same when the clear comes before the background filtering.
    store->appendChat(chat("2", "more"));
    rebuild();
    store->removeAll();
    background->runAll();
    main->runAll();
    EXPECT_TRUE(shownTexts().isEmpty());
}

// The queued tasks hold the store, so the last outside reference can go while work waits. Once
// both queues are empty nothing holds it any more, which the final check shows.
TEST_F(MessageContainerTest, BackgroundWorkKeepsTheStoreAlive)
{
    std::weak_ptr<MessageContainer> weak = store;
    store->appendChat(chat("1", "a"));
    bool completed = false;
    std::optional<int> count;
    rebuild(&completed);
    store->calculateActive([&count](int value) { count = value; });
    store.reset();
    EXPECT_FALSE(weak.expired());
    background->runAll();
    main->runAll();
    EXPECT_TRUE(completed);
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(weak.expired());
}

// The walk starts at the newest row and stops at the first user comment older than 300 seconds.
// Here it meets 6, 5, 6 and 5, passes over the bsp, system and caster rows whatever their age, and
// stops at user 1 with 301 seconds, which leaves two distinct users.
TEST_F(MessageContainerTest, ActiveCountWalksBackToTheFirstOldUserComment)
{
    const QDateTime base = now;
    const struct Row {
        const char *userId;
        Premium premium;
        int ageSeconds;
    } oldestFirst[] = {
        {"0", Premium::ippan, 400},       // beyond the stop: never reached
        {"1", Premium::ippan, 301},       // the stop
        {"2", Premium::caster, 1000},     // old caster: skipped, walk goes on
        {"3", Premium::system, 900},
        {"4", Premium::bsp, 800},
        {"5", Premium::premium, 300},     // exactly at the threshold: counts
        {"6", Premium::ippanTransparent, 10},
        {"5", Premium::ippan, 5},
        {"6", Premium::ippan, 0},
    };
    for (const Row &row : oldestFirst) {
        // Rows take their date from the clock at the time of the append, so the clock is set back
        // for each row and restored before the count.
        now = base.addSecs(-row.ageSeconds);
        store->appendChat(chat(row.userId, "c", row.premium));
    }
    appendSystem("sys");
    now = base;
    EXPECT_EQ(countActive(), 2);
}

// With no user comment there is nothing to stop the walk, so it runs through to the oldest row.
// The clock ends where it began, 1000 to 4000 seconds after the rows.
TEST_F(MessageContainerTest, ActiveCountOfSystemAuthorsAloneIsZero)
{
    for (Premium premium : {Premium::system, Premium::caster, Premium::bsp, Premium::operator_}) {
        now = now.addSecs(-1000);
        store->appendChat(chat("9", "c", premium));
    }
    now = now.addSecs(4000);
    EXPECT_EQ(countActive(), 0);
}

TEST_F(MessageContainerTest, ACountRequestedWhileAnotherRunsIsSkipped)
{
    LogCapture log;
    store->appendChat(chat("1", "a"));
    int calls = 0;
    store->calculateActive([&calls](int) { ++calls; });
    store->calculateActive([&calls](int) { calls += 100; });
    EXPECT_EQ(background->pending(), 1u);
    background->runAll();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(log.contains(Logger::Level::debug, "detected duplicate calculating, so skip calculating active."));
    EXPECT_EQ(countActive(), 1); // the flag is clear again
}

// The count has to read the rows when it runs, not when it was asked for. Positions taken from the
// 1000 old rows would lie outside the list of one that replaces them.
TEST_F(MessageContainerTest, ACountQueuedBeforeRemoveAllCountsTheNewRows)
{
    for (int i = 0; i < 1000; ++i)
        store->appendChat(chat(QString::number(i), "old"));
    std::optional<int> count;
    store->calculateActive([&count](int value) { count = value; });
    store->removeAll();
    store->appendChat(chat("new", "c"));
    background->runAll();
    EXPECT_EQ(count, 1);
}

// The shipped queues: filtering and counting off the main thread, the
// swap-in and its completion back on it.
TEST(MessageContainerQueueTest, DefaultQueuesRunWorkOffAndBackOnTheMainThread)
{
    LogCapture quiet;
    auto store = MessageContainer::create();
    store->setEnableDebugMessage(true);
    {
        const auto guard = store->lock();
        store->appendMessage({store->messageNo(), DebugMessage{QStringLiteral("d"), 1}, QDateTime::currentDateTimeUtc()});
    }
    store->appendChat(chat("1", "c"));
    QThread *const mainThread = QThread::currentThread();
    // Written on a pool thread and read here, hence atomic. countThread is stored before count, so
    // once count is seen at 0 or more the thread is known as well; -1 means no answer yet.
    std::atomic<QThread *> countThread{nullptr};
    std::atomic<int> count{-1};
    QThread *rebuildThread = nullptr;
    store->calculateActive([&](int value) {
        countThread = QThread::currentThread();
        count = value;
    });
    store->rebuildFilteredMessages([&] { rebuildThread = QThread::currentThread(); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return rebuildThread != nullptr && count.load() >= 0; }, 5000));
    EXPECT_EQ(rebuildThread, mainThread);
    EXPECT_NE(countThread.load(), mainThread);
    EXPECT_EQ(count.load(), 1);
    EXPECT_EQ(store->filteredMessagesCopy().size(), 2);
    // The lambdas refer to locals of this test, so pool work has to be over before they go out of
    // scope.
    QThreadPool::globalInstance()->waitForDone();
}

// Real threads: a count walks while the main thread clears the store and
// fills it with the next program, and the walk must read the rows of one
// program only. Every program comes in whole (one hold of the lock), its rows
// from distinct authors and only its newest ones recent, so the count says
// which positions the walk read: all of one program's recent rows and nothing
// below them gives that program's count (500, 200 or 100). A walk that went on
// with the old positions after a clear mixes two programs into another count,
// or reads past the end of the short program.
TEST(MessageContainerThreadTest, CountsSurviveConcurrentRemoveAll)
{
    struct Program {
        int rows;
        int recent;
    };
    // The steps from 600 to 400 and from 600 to 100 shorten the list, so old positions can point
    // past its end.
    const std::vector<Program> programs = {{600, 500}, {400, 200}, {600, 500}, {100, 100}};
    constexpr int rounds = 400;

    LogCapture quiet;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Only a count asks the clock, first thing on its thread.
    std::atomic<int> countsStarted{0};
    auto pool = std::make_shared<ThreadPoolTaskQueue>(2);
    auto main = std::make_shared<ManualTaskQueue>();
    auto store = MessageContainer::create({pool, main}, [now, &countsStarted] {
        ++countsStarted;
        return now;
    });
    const auto startProgram = [&store, &now, &programs](int round) {
        const Program &program = programs[size_t(round) % programs.size()];
        const auto guard = store->lock();
        store->removeAll();
        for (int i = 0; i < program.rows; ++i) {
            // With 600 rows and 500 recent ones, rows 0 to 99 are an hour old and rows 100 to 599
            // are current, so the walk back stops at row 99 with a count of 500.
            const QDateTime date = i < program.rows - program.recent ? now.addSecs(-3600) : now;
            store->appendMessage({store->messageNo(), ChatMessage(chat(QString::number(i), "c"), false), date});
        }
    };

    std::mutex countsMutex;
    std::vector<int> counts;
    startProgram(0);
    for (int round = 0; round < rounds; ++round) {
        // Nothing runs now, so this count is not skipped and starts.
        pool->waitForDone();
        main->runAll();
        store->calculateActive([&countsMutex, &counts](int count) {
            const std::lock_guard guard(countsMutex);
            counts.push_back(count);
        });
        store->rebuildFilteredMessages({});
        // One count has started in each earlier round, so the number passes round only when this
        // one asks the clock. The next program then replaces the rows while the walk may be under
        // way.
        while (countsStarted.load() == round)
            std::this_thread::yield();
        startProgram(round + 1);
    }
    pool->waitForDone();
    main->runAll();

    ASSERT_EQ(counts.size(), size_t(rounds));
    for (const int count : counts)
        ASSERT_TRUE(count == 500 || count == 200 || count == 100) << "a count of " << count;
    // Round 400 starts the first program again, as 400 % 4 is 0, so 600 rows remain; none of the
    // rebuilds may have put back another program.
    EXPECT_EQ(store->filteredMessagesCopy().size(), 600);
}

// Runs every task on a thread of its own; unlike a Qt pool, the hand-offs
// are plain thread starts and joins that a race detector follows.
class ThreadPerTaskQueue : public TaskQueue
{
public:
    // Destroying a std::thread that is still joinable ends the process, so the threads are joined
    // first.
    ~ThreadPerTaskQueue() override { joinAll(); }

    void post(Task task) override
    {
        const std::lock_guard guard(m_mutex);
        m_threads.emplace_back(std::move(task));
    }

    // Takes the list out under the lock and joins without it, so a running task can still post and
    // is not blocked by the wait. A thread posted after the swap is left for the next call.
    void joinAll()
    {
        std::vector<std::thread> threads;
        {
            const std::lock_guard guard(m_mutex);
            threads.swap(m_threads);
        }
        for (std::thread &thread : threads)
            thread.join();
    }

private:
    std::mutex m_mutex;
    std::vector<std::thread> m_threads;
};

// Rebuilds filter copies that share the rows' blocks, and counts walk the
// rows, while the main thread keeps appending, merging repeated debug lines
// and swapping finished rebuilds in.
TEST(MessageContainerThreadTest, RebuildsAndCountsRunBesideAppends)
{
    LogCapture quiet;
    auto background = std::make_shared<ThreadPerTaskQueue>();
    auto main = std::make_shared<ManualTaskQueue>();
    auto store = MessageContainer::create({background, main}, [] { return QDateTime::currentDateTimeUtc(); });
    store->setEnableDebugMessage(true);
    std::atomic<int> counts{0};
    // The completions run on the main queue, which this thread empties, so a plain int will do;
    // counts is raised on the task threads.
    int rebuilds = 0;
    for (int round = 0; round < 12; ++round) {
        if (round == 6) {
            store->setMuteWords(words({"muted"}));
            store->setEnableMuteWords(true);
        }
        store->rebuildFilteredMessages([&rebuilds] { ++rebuilds; });
        store->calculateActive([&counts](int) { ++counts; });
        for (int i = 0; i < 700; ++i) {
            store->appendChat(chat(QString::number(i % 40), i % 3 ? "c" : "muted"));
            if (i % 50 == 0) {
                const auto guard = store->lock();
                store->appendMessage({store->messageNo(), DebugMessage{QStringLiteral("again"), 1},
                                      QDateTime::currentDateTimeUtc()});
                store->appendMessage({store->messageNo(), DebugMessage{QStringLiteral("again"), 1},
                                      QDateTime::currentDateTimeUtc()});
            }
            if (i % 100 == 0)
                main->runAll();
        }
    }
    background->joinAll();
    main->runAll();
    EXPECT_EQ(rebuilds, 12);
    // A count asked for while another runs is skipped, so the total depends on timing; only the
    // first is certain.
    EXPECT_GT(counts.load(), 0);

    const QList<Message> shown = store->filteredMessagesCopy();
    // Strictly rising numbers mean that no row is shown twice or out of order after the swaps.
    for (qsizetype i = 0; i < shown.size(); ++i) {
        if (i > 0) {
            ASSERT_LT(shown[i - 1].messageNo, shown[i].messageNo);
        }
        if (const ChatMessage *c = shown[i].chat()) {
            ASSERT_NE(c->comment, QStringLiteral("muted")) << i;
        }
    }
    // A rebuild with nothing running beside it gives the reference: the list made under load has
    // to hold the same rows.
    store->rebuildFilteredMessages({});
    background->joinAll();
    main->runAll();
    const QList<Message> again = store->filteredMessagesCopy();
    ASSERT_EQ(again.size(), shown.size());
    for (qsizetype i = 0; i < again.size(); ++i)
        ASSERT_EQ(again[i].messageNo, shown[i].messageNo);
}

} // namespace
