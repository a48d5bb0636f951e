/*
 * Exercises copying a program's comments to the clipboard as tab-separated text under a title
 * header. The short format is done when the call returns; the full one names users and may first
 * have to ask the session for nicknames, one look-up at a time, before it calls its completion.
 * The fake session answers from threads of its own or holds answers back until told, so the tests
 * can look at the copier between a request and its answer. Clipboard and completion are then
 * waited for with the event loop running.
 */
#include "EventLoopWait.h"
#include "LogCapture.h"
#include "Managers/CommentCopier/CommentCopier.h"
#include "Managers/HandleNameManager/HandleNameManager.h"
#include "Managers/MessageContainer/MessageContainer.h"
#include "FakeNicoSessionParts.h"
#include "Managers/NicoManager/NicoManagerType.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHash>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <deque>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace {

// A session whose look-ups answer later on a thread of their own, like the
// real one's serial queue; it records whether a look-up was asked for while
// another was still unanswered. Held, a look-up waits for answerHeld().
class FakeNicoManager : public StubNicoManager
{
public:
    ~FakeNicoManager() override
    {
        // The last reference to the session may go on one of its own threads.
        for (std::thread &thread : m_threads) {
            // A thread cannot join itself, and destroying a std::thread that is still joinable
            // ends the process, so the one running this destructor is detached and the others are
            // joined.
            if (thread.get_id() == std::this_thread::get_id())
                thread.detach();
            else
                thread.join();
        }
    }

    void resolveUsername(const QString &userId, UsernameCompletion completion) override
    {
        // A cached name is answered before this method returns, on the caller's thread, and counts
        // neither as a request nor as a pending look-up.
        if (auto cached = cachedUsername(userId)) {
            completion(cached);
            return;
        }
        // fetch_add returns the count before the addition, so anything but zero means an earlier
        // look-up is still unanswered.
        if (m_pending.fetch_add(1) != 0)
            overlapped = true;
        {
            // The inner scope gives the mutex back before answerOnThread(), which locks the same
            // non-recursive mutex and would otherwise deadlock.
            std::lock_guard lock(m_mutex);
            requests << userId;
            if (holdAnswers) {
                m_held.emplace_back(userId, completion);
                return;
            }
        }
        answerOnThread(userId, completion);
    }

    // Answers the oldest held look-up; false when none is held.
    bool answerHeld()
    {
        // Taken out under the lock and answered after it, for the same reason as in
        // resolveUsername().
        std::pair<QString, UsernameCompletion> held;
        {
            std::lock_guard lock(m_mutex);
            if (m_held.empty())
                return false;
            held = m_held.front();
            m_held.pop_front();
        }
        answerOnThread(held.first, held.second);
        return true;
    }

    int heldCount() const
    {
        std::lock_guard lock(m_mutex);
        return int(m_held.size());
    }

    void answerOnThread(const QString &userId, const UsernameCompletion &completion)
    {
        // The answer's completion asks for the next look-up, from another
        // thread, while this one may still be adding the answering thread.
        std::lock_guard lock(m_mutex);
        // Id and completion are captured by copy because the thread may outlive the caller's
        // references. The new thread blocks on the mutex below until it has been added to the
        // list.
        m_threads.emplace_back([this, userId, completion] {
            std::optional<QString> nickname;
            {
                std::lock_guard lock(m_mutex);
                // An id missing from the directory leaves the nickname empty and the cache
                // untouched, which stands for a failed look-up.
                if (m_directory.contains(userId)) {
                    nickname = m_directory.value(userId);
                    m_cache.insert(userId, *nickname);
                }
            }
            // Counted as answered before the completion runs: the completion may ask for the next
            // look-up straight away, and that must not register as an overlap. The mutex is free
            // by now for the same reason.
            m_pending.fetch_sub(1);
            completion(nickname);
        });
    }

    std::optional<QString> cachedUsername(const QString &userId) const override
    {
        std::lock_guard lock(m_mutex);
        if (!m_cache.contains(userId))
            return std::nullopt;
        return m_cache.value(userId);
    }

    void cache(const QString &userId, const QString &name)
    {
        std::lock_guard lock(m_mutex);
        m_cache.insert(userId, name);
    }
    // What the service answers for a look-up; unknown ids fail.
    void answer(const QString &userId, const QString &name)
    {
        std::lock_guard lock(m_mutex);
        m_directory.insert(userId, name);
    }

    // Ids in the order asked for; those found in the cache do not appear.
    QStringList requests;
    std::atomic<bool> overlapped{false};
    // Set before a copy starts, since look-ups read it on other threads.
    bool holdAnswers = false;

private:
    mutable std::mutex m_mutex;
    QHash<QString, QString> m_cache;
    QHash<QString, QString> m_directory;
    // Look-ups without an answer yet, held ones included.
    std::atomic<int> m_pending{0};
    std::deque<std::pair<QString, UsernameCompletion>> m_held;
    std::vector<std::thread> m_threads;
};

Chat chat(int64_t no, const QString &userId, const QString &comment, Premium premium = Premium::ippan)
{
    Chat c;
    c.no = no;
    c.userId = userId;
    c.comment = comment;
    c.premium = premium;
    c.date = QDateTime::currentDateTimeUtc();
    return c;
}

class CommentCopierTest : public ::testing::Test
{
protected:
    CommentCopierTest()
        : handleNames(dir.filePath(QStringLiteral("HandleNames")))
    {
        live.liveProgramId = QStringLiteral("lv123456789");
        live.title = QStringLiteral("A");
        live.programProvider.programProviderId = QStringLiteral("co1");
        live.programProvider.name = QStringLiteral("B");
        container->setEnableDebugMessage(true);
        // A known text, so that a copy which writes nothing cannot pass on what an earlier test
        // left in the clipboard.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    }

    void appendRow(Message::ContentType content)
    {
        // Held over both calls, so no other row can take the number between reading it and
        // appending.
        auto lock = container->lock();
        container->appendMessage(Message{container->messageNo(), std::move(content), QDateTime::currentDateTimeUtc()});
    }

    std::shared_ptr<CommentCopierType> makeCopier()
    {
        return CommentCopier::make(live, container, nicoManager, handleNames);
    }

    QString copyAndWait(CommentCopyFormat format)
    {
        bool done = false;
        // The temporary pointer to the copier goes at the end of this statement, while a full copy
        // may still be waiting for names; the copy has to keep itself going until it calls back.
        makeCopier()->copy(format, [&] { done = true; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }));
        return QGuiApplication::clipboard()->text();
    }

    // Declared before the handle name store, so the folder exists when the store opens and is
    // removed after the store has closed.
    QTemporaryDir dir;
    HandleNameManager handleNames;
    Live live;
    std::shared_ptr<MessageContainer> container = MessageContainer::create();
    std::shared_ptr<FakeNicoManager> nicoManager = std::make_shared<FakeNicoManager>();
};

TEST_F(CommentCopierTest, NumberAndCommentOnlyCopiesAtOnce)
{
    appendRow(SystemMessage{QStringLiteral("connected")});
    container->appendChat(chat(1, QStringLiteral("123"), QStringLiteral("hello")));
    appendRow(DebugMessage{QStringLiteral("ping")});
    appendRow(DebugMessage{QStringLiteral("ping")});
    appendRow(DebugMessage{QStringLiteral("ping")});
    container->appendChat(chat(2, QStringLiteral("123"), QStringLiteral("a\nb\r")));
    container->appendChat(chat(3, QStringLiteral("a:anon"), QStringLiteral("x\ty")));
    appendRow(DebugMessage{QStringLiteral("once")});

    bool done = false;
    makeCopier()->copy(CommentCopyFormat::numberAndCommentOnly, [&] { done = true; });
    // Checked without running the event loop: this format completes inside the call.
    EXPECT_TRUE(done);
    // The system row is left out, three equal debug rows in a run become one with "x3", and a
    // single one carries no count. Line feeds are removed from a comment while carriage returns
    // and tabs stay: "a\nb\r" becomes "ab\r".
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("放送タイトル：A\n配信者名：B\n\nコメント番号\tコメント\n"
                             "1\thello\n\tping x3\n2\tab\r\n3\tx\ty\n\tonce"));
    EXPECT_TRUE(nicoManager->requests.isEmpty());
}

TEST_F(CommentCopierTest, AllColumnsNameUsersByHandleNameThenNickname)
{
    // Stored under the provider id of the live, the community in which the copier looks for handle
    // names. User 123 also has a cached nickname, which must lose.
    handleNames.setHandleName(QStringLiteral("Taro"), QStringLiteral("123"), QStringLiteral("co1"));
    nicoManager->cache(QStringLiteral("123"), QStringLiteral("Nick123"));
    nicoManager->cache(QStringLiteral("456"), QStringLiteral("N"));
    nicoManager->answer(QStringLiteral("789"), QStringLiteral("Looked up"));

    container->appendChat(chat(1, QStringLiteral("123"), QStringLiteral("w"), Premium::premium));
    container->appendChat(chat(2, QStringLiteral("456"), QStringLiteral("hi")));
    container->appendChat(chat(3, QStringLiteral("a:XyZ-9"), QStringLiteral("anon"), Premium::ippanTransparent));
    container->appendChat(chat(4, QStringLiteral("789"), QStringLiteral("late")));
    container->appendChat(chat(5, QStringLiteral("999"), QStringLiteral("unknown")));
    container->appendChat(chat(6, QStringLiteral("900"), QStringLiteral("お知らせ"), Premium::caster));
    appendRow(DebugMessage{QStringLiteral("twice")});
    appendRow(DebugMessage{QStringLiteral("twice")});

    // Users 999 and 900 have no name anywhere and show their bare id, as the anonymous one does.
    // The debug row keeps both user columns empty, so it has as many tabs as the others.
    EXPECT_EQ(copyAndWait(CommentCopyFormat::allColumns),
              QStringLiteral("放送タイトル：A\n配信者名：B\n\nコメント番号\tコメント\tユーザー\t種別\n"
                             "1\tw\tTaro (123)\tプレミアム\n"
                             "2\thi\tN (456)\t一般\n"
                             "3\tanon\ta:XyZ-9\t一般 (透明)\n"
                             "4\tlate\tLooked up (789)\t一般\n"
                             "5\tunknown\t999\t一般\n"
                             "6\tお知らせ\t900\t放送主\n"
                             "\ttwice x2\t\t"));
}

TEST_F(CommentCopierTest, OnlySystemRowsGiveTheHeaderAlone)
{
    appendRow(SystemMessage{QStringLiteral("connected")});
    // No line break follows the header: breaks stand between lines, not after them.
    EXPECT_EQ(copyAndWait(CommentCopyFormat::allColumns),
              QStringLiteral("放送タイトル：A\n配信者名：B\n\nコメント番号\tコメント\tユーザー\t種別"));
}

TEST_F(CommentCopierTest, LooksUpEachUncachedIdOnceAndOneAfterAnother)
{
    LogCapture log;
    nicoManager->cache(QStringLiteral("1001"), QStringLiteral("one"));
    nicoManager->cache(QStringLiteral("1002"), QStringLiteral("two"));
    // Ids run from 1001 to 1005, forty comments each. Two are cached, so three look-ups remain
    // however often the ids repeat.
    for (int i = 0; i < 200; ++i)
        container->appendChat(chat(i + 1, QString::number(1001 + i % 5), QStringLiteral("c")));
    container->appendChat(chat(201, QStringLiteral("a:anon"), QStringLiteral("c")));

    bool onMainThread = false;
    bool done = false;
    nicoManager->holdAnswers = true;
    makeCopier()->copy(CommentCopyFormat::allColumns, [&] {
        onMainThread = QThread::currentThread() == qApp->thread();
        done = true;
    });
    // Each look-up stays unanswered until the copier's background work has
    // gone quiet: a second one asked meanwhile is an overlap.
    for (int lookUp = 1; lookUp <= 3; ++lookUp) {
        ASSERT_TRUE(waitUntil([&] { return nicoManager->heldCount() >= 1; })) << lookUp;
        // Pool work and posted events are both drained, so a second request would have shown up
        // before the count is checked.
        ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(5000));
        ASSERT_TRUE(runPostedEvents());
        EXPECT_EQ(nicoManager->heldCount(), 1) << lookUp;
        EXPECT_EQ(nicoManager->requests.size(), lookUp);
        ASSERT_TRUE(nicoManager->answerHeld());
    }
    ASSERT_TRUE(waitUntil([&] { return done; }));

    QStringList requested = nicoManager->requests;
    // Sorted because the order of the look-ups is not part of what is promised.
    requested.sort();
    EXPECT_EQ(requested, (QStringList{QStringLiteral("1003"), QStringLiteral("1004"), QStringLiteral("1005")}));
    EXPECT_FALSE(nicoManager->overlapped) << "a look-up started before the previous one answered";
    EXPECT_TRUE(onMainThread);
    EXPECT_EQ(log.messages(Logger::Level::debug).filter(QStringLiteral("copied ")).size(), 1);
    EXPECT_EQ(log.messages(Logger::Level::debug).filter(QStringLiteral("Already cached: ")).size(), 2);
    EXPECT_EQ(log.messages(Logger::Level::debug).filter(QStringLiteral("Pre-cached: ")).size(), 3);
}

TEST_F(CommentCopierTest, FinishesAfterTheWindowLetGoOfItsStoreAndSession)
{
    container->appendChat(chat(1, QStringLiteral("42"), QStringLiteral("bye")));
    nicoManager->answer(QStringLiteral("42"), QStringLiteral("Name"));
    std::weak_ptr<MessageContainer> weakContainer = container;

    bool done = false;
    nicoManager->holdAnswers = true;
    makeCopier()->copy(CommentCopyFormat::allColumns, [&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return nicoManager->heldCount() == 1; }));
    // The window closes while the look-up is on its way.
    container.reset();
    // The fixture's reference is moved out and dropped. That the weak pointer has not expired then
    // proves the unfinished copy holds the session, which also keeps the raw pointer usable for
    // the answer.
    auto session = std::move(nicoManager);
    std::weak_ptr<FakeNicoManager> weakSession = session;
    FakeNicoManager *heldBy = session.get();
    session.reset();
    ASSERT_FALSE(weakSession.expired());
    ASSERT_TRUE(heldBy->answerHeld());

    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }));
    EXPECT_TRUE(QGuiApplication::clipboard()->text().endsWith(QStringLiteral("\n1\tbye\tName (42)\t一般")));
    // Waited for, since the last reference to the container may go a moment after the completion
    // has run.
    EXPECT_TRUE(QTest::qWaitFor([&] { return weakContainer.expired(); }));
}

} // namespace
