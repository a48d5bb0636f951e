/*
 * Tests HandleNameManager, which keeps a name and a colour for each pair of community and user in
 * an SQLite table, with a cache in front of it. The fixture gives each test its own database file,
 * and open() builds a store with an empty cache on it. Tests write through the store and check the
 * rows over a RawDatabase connection, or change rows there and see whether the store answers from
 * its cache or from the file. The failure tests lock, corrupt or replace the file and check both
 * the logged error and the answers that remain.
 */
#include "Infrastructures/LoggerHelper.h"
#include "LogCapture.h"
#include "Managers/HandleNameManager/HandleNameManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <thread>
#include <vector>

namespace {

// A second, independent connection to the same file: how the tests look at
// and tamper with what the store wrote.
class RawDatabase
{
public:
    // Opening creates a missing file but no table, so a store has to be opened on the path before
    // rows() or updated() can find anything.
    explicit RawDatabase(const QString &path) { sqlite3_open(path.toUtf8().constData(), &m_db); }
    ~RawDatabase() { sqlite3_close(m_db); }

    // A failing ASSERT in a helper returns from the helper alone; the calling test is marked as
    // failed but runs on.
    void exec(const QString &sql)
    {
        char *error = nullptr;
        ASSERT_EQ(sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &error), SQLITE_OK) << error;
    }

    // Rows as "community|user|name|anonymous|color", null as "-".
    QStringList rows()
    {
        QStringList result;
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(m_db,
                           "select community_id, user_id, handle_name, anonymous, color from handle_names "
                           "order by community_id, user_id",
                           -1, &statement, nullptr);
        // The order by clause makes the result independent of insertion order, so tests can
        // compare whole lists.
        while (sqlite3_step(statement) == SQLITE_ROW) {
            QStringList fields;
            for (int i = 0; i < 5; ++i) {
                // SQLite hands out a null pointer for an SQL null and converts integers to text,
                // which is why the anonymous column shows up as "0" or "1". The loop bound of 5
                // has to match the columns selected above.
                const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, i));
                fields << (text ? QString::fromUtf8(text) : QStringLiteral("-"));
            }
            result << fields.join(QLatin1Char('|'));
        }
        sqlite3_finalize(statement);
        return result;
    }

    // Gives the time stored in the row, or -1 when the pair has no row.
    qint64 updated(const QString &community, const QString &user)
    {
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(m_db, "select updated from handle_names where community_id = ? and user_id = ?", -1,
                           &statement, nullptr);
        // Named arrays keep the UTF-8 bytes alive while their pointers are in use;
        // SQLITE_TRANSIENT then makes SQLite take its own copy.
        const QByteArray c = community.toUtf8(), u = user.toUtf8();
        sqlite3_bind_text(statement, 1, c.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(statement, 2, u.constData(), -1, SQLITE_TRANSIENT);
        const qint64 value = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : -1;
        sqlite3_finalize(statement);
        return value;
    }

private:
    sqlite3 *m_db = nullptr;
};

// Gives every test a database named after itself, so tests don't see each other's rows. The file
// is removed before the test, in case an aborted run left one behind, and again afterwards. A
// store created inside a test body is destroyed before the fixture and has closed its file by
// then.
class HandleNameManagerTest : public ::testing::Test
{
protected:
    HandleNameManagerTest()
    {
        // SQLite creates a missing file but not a missing directory.
        LoggerHelper::createApplicationDirectoryIfNotExists();
        const QString name = QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
        path = LoggerHelper::applicationDirectoryPath() + QStringLiteral("/HandleNames-") + name;
        QFile::remove(path);
    }
    ~HandleNameManagerTest() override { QFile::remove(path); }

    // Each call makes a separate store with a cold cache, and an earlier store on the same path
    // may still be open. Tests use this to tell cached answers from stored ones.
    std::unique_ptr<HandleNameManager> open(int busyTimeoutMs = HandleNameManager::defaultBusyTimeoutMs)
    {
        return std::make_unique<HandleNameManager>(path, busyTimeoutMs);
    }

    QString path;
};

TEST_F(HandleNameManagerTest, NamesAndColoursSurviveARestartInOneRowPerPair)
{
    // Quotes and SQL text must be stored as plain data. Used as both name and user id below, it
    // would break the statement or drop the table if it were pasted into the SQL.
    const QString tricky = QStringLiteral("x'); drop table handle_names; --");
    {
        auto store = open();
        store->setHandleName(QStringLiteral("ななし"), QStringLiteral("12345"), QStringLiteral("co1"));
        // These two pairs would collide if the cache key were user and community joined by a
        // colon: both give "a:b:c". Each must keep its own name.
        store->setHandleName(QStringLiteral("first"), QStringLiteral("a:b"), QStringLiteral("c"));
        store->setHandleName(QStringLiteral("second"), QStringLiteral("a"), QStringLiteral("b:c"));
        store->setHandleName(tricky, tricky, QStringLiteral("co1"));
        store->setColor(QColor(255, 0, 0, 128), QStringLiteral("12345"), QStringLiteral("co1"));
        // A colour alone is enough to create a row; its name column stays null.
        store->setColor(QColor(0, 0, 255), QStringLiteral("12345"), QStringLiteral("co2"));
        store->setHandleName(QStringLiteral("renamed"), QStringLiteral("12345"), QStringLiteral("co1"));
    }
    RawDatabase raw(path);
    // Setting a name again updates the row, so "renamed" still carries its colour. Alpha is
    // written last and only when the colour is not opaque: 128 becomes 80 in "#FF000080", while
    // opaque blue is "#0000FF".
    EXPECT_EQ(raw.rows(), (QStringList{
                              "b:c|a|second|1|-",
                              "c|a:b|first|1|-",
                              "co1|12345|renamed|0|#FF000080",
                              "co1|" + tricky + "|" + tricky + "|1|-",
                              "co2|12345|-|0|#0000FF",
                          }));

    auto store = open();
    EXPECT_EQ(store->handleName(QStringLiteral("12345"), QStringLiteral("co1")), QStringLiteral("renamed"));
    EXPECT_EQ(store->handleName(QStringLiteral("12345"), QStringLiteral("co2")), std::nullopt);
    EXPECT_EQ(store->handleName(QStringLiteral("a:b"), QStringLiteral("c")), QStringLiteral("first"));
    EXPECT_EQ(store->handleName(QStringLiteral("a"), QStringLiteral("b:c")), QStringLiteral("second"));
    EXPECT_EQ(store->handleName(tricky, QStringLiteral("co1")), tricky);
    EXPECT_EQ(store->color(QStringLiteral("12345"), QStringLiteral("co1"))->rgba(), QColor(255, 0, 0, 128).rgba());
    EXPECT_EQ(store->color(QStringLiteral("12345"), QStringLiteral("co2"))->rgba(), QColor(0, 0, 255).rgba());
    EXPECT_EQ(store->color(QStringLiteral("a:b"), QStringLiteral("c")), std::nullopt);
}

// Windows of several programs share the store: writers and readers on many
// threads at once, each pair ending with what its own writer wrote last.
TEST_F(HandleNameManagerTest, ConcurrentCallsKeepOneRowPerPair)
{
    auto store = open();
    constexpr int writers = 4;
    constexpr int rounds = 40;
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back([&store, w] {
            // Each user id belongs to one thread, so the last write to a pair is known in spite of
            // the concurrency.
            const QString user = QString::number(1000 + w);
            for (int r = 0; r < rounds; ++r) {
                const QString community = QStringLiteral("co%1").arg(r % 5);
                store->setHandleName(QStringLiteral("name %1-%2").arg(w).arg(r), user, community);
                store->setColor(QColor(w, r, 0), user, community);
                // Reads pairs that another thread is writing. The result depends on timing and is
                // ignored; the call is there to mix readers with writers.
                store->handleName(QString::number(1000 + (w + 1) % writers), community);
                if (r % 7 == 0)
                    store->removeColor(user, community);
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();

    RawDatabase raw(path);
    // Each writer cycles through five communities, so its 40 rounds must leave five rows, 20 in
    // all.
    EXPECT_EQ(raw.rows().size(), writers * 5);
    for (int w = 0; w < writers; ++w) {
        const QString user = QString::number(1000 + w);
        // The last five rounds, 35 to 39, touch each community once, co0 to co4, and so hold the
        // final values. Round 35 is divisible by 7, so the colour in co0 was removed again; the
        // other four keep theirs.
        for (int r = rounds - 5; r < rounds; ++r) {
            const QString community = QStringLiteral("co%1").arg(r % 5);
            EXPECT_EQ(store->handleName(user, community), QStringLiteral("name %1-%2").arg(w).arg(r));
            const auto colour = store->color(user, community);
            if (r % 7 == 0)
                EXPECT_EQ(colour, std::nullopt);
            else
                EXPECT_EQ(colour, QColor(w, r, 0));
        }
    }
    // The first store is gone before the second opens, so the last answer comes from the file.
    // Round 39 wrote co4, which gives "name 0-39".
    store.reset();
    auto reopened = open();
    EXPECT_EQ(reopened->handleName(QStringLiteral("1000"), QStringLiteral("co4")), QStringLiteral("name 0-39"));
}

TEST_F(HandleNameManagerTest, UserIdsOfDigitsOnlyAreNotAnonymous)
{
    // Digits of other scripts count as digits. An empty id, a space in front or a line break at
    // the end makes the id anonymous, so the match has to cover the whole text.
    const struct {
        const char *userId;
        bool anonymous;
    } cases[] = {
        {"12345", false}, {"a1b2c3HashedId", true}, {"", true}, {"123a", true},
        {"١٢٣", false},   {"123\n", true},          {" 1", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HandleNameManager::isAnonymous(QString::fromUtf8(c.userId)), c.anonymous) << c.userId;
}

TEST_F(HandleNameManagerTest, UpdatesKeepTheInsertTimeAndEmptyRowsAreDeleted)
{
    auto store = open();
    store->setHandleName(QStringLiteral("n"), QStringLiteral("42"), QStringLiteral("co"));
    RawDatabase raw(path);
    // Puts a recognisable old time into the row; if setColor() refreshed the column, the next
    // check would see the current time and not 1000.
    raw.exec(QStringLiteral("update handle_names set updated = 1000"));
    store->setColor(QColor(0, 255, 0), QStringLiteral("42"), QStringLiteral("co"));
    EXPECT_EQ(raw.updated(QStringLiteral("co"), QStringLiteral("42")), 1000);
    EXPECT_EQ(raw.rows(), QStringList{"co|42|n|0|#00FF00"});

    // Removing the name leaves the row in place, because the colour is still set. Removing the
    // colour too leaves nothing worth keeping, and the row goes.
    store->removeHandleName(QStringLiteral("42"), QStringLiteral("co"));
    EXPECT_EQ(raw.rows(), QStringList{"co|42|-|0|#00FF00"});
    EXPECT_EQ(store->handleName(QStringLiteral("42"), QStringLiteral("co")), std::nullopt);
    store->removeColor(QStringLiteral("42"), QStringLiteral("co"));
    EXPECT_TRUE(raw.rows().isEmpty());
    EXPECT_EQ(store->color(QStringLiteral("42"), QStringLiteral("co")), std::nullopt);

    const qint64 before = QDateTime::currentSecsSinceEpoch();
    store->setColor(QColor(1, 2, 3), QStringLiteral("43"), QStringLiteral("co"));
    // One second of slack keeps the check from depending on how the two times are rounded.
    EXPECT_GE(raw.updated(QStringLiteral("co"), QStringLiteral("43")), before - 1);
}

TEST_F(HandleNameManagerTest, StartUpPurgesAnonymousRowsOlderThanAWeek)
{
    { open(); }
    // Eight and six days lie one day either side of the limit of a week, far enough that the
    // running time of the test doesn't matter.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const qint64 eightDays = now - 8 * 86400;
    const qint64 sixDays = now - 6 * 86400;
    RawDatabase raw(path);
    // The sixth value is the time. Just the first row is both anonymous and too old, and its
    // colour does not save it. The rows with numeric ids stay whatever their age, even with a time
    // of 0.
    raw.exec(QStringLiteral("insert into handle_names values ('co', 'oldAnon', 'x', 1, '#FFFFFF', %1, null, null, null),"
                            " ('co', '111', 'x', 0, null, %1, null, null, null),"
                            " ('co', 'youngAnon', 'x', 1, null, %2, null, null, null),"
                            " ('co', '222', 'x', 0, null, 0, null, null, null)")
                 .arg(eightDays)
                 .arg(sixDays));
    { open(); }
    EXPECT_EQ(raw.rows(), (QStringList{"co|111|x|0|-", "co|222|x|0|-", "co|youngAnon|x|1|-"}));
}

TEST_F(HandleNameManagerTest, LookUpsAreCachedAbsenceIncluded)
{
    auto store = open();
    RawDatabase raw(path);
    // These two look-ups find nothing, and that answer is cached. For user "8" the absence comes
    // from setting a name and removing it again.
    EXPECT_EQ(store->handleName(QStringLiteral("7"), QStringLiteral("co")), std::nullopt);
    EXPECT_EQ(store->color(QStringLiteral("7"), QStringLiteral("co")), std::nullopt);
    store->setHandleName(QStringLiteral("gone"), QStringLiteral("8"), QStringLiteral("co"));
    store->removeHandleName(QStringLiteral("8"), QStringLiteral("co"));
    // Written behind the store's back: the cached answers stand.
    raw.exec(QStringLiteral("insert into handle_names values ('co', '7', 'late', 0, '#000000', 0, null, null, null),"
                            " ('co', '8', 'late', 0, null, 0, null, null, null)"));
    EXPECT_EQ(store->handleName(QStringLiteral("7"), QStringLiteral("co")), std::nullopt);
    EXPECT_EQ(store->color(QStringLiteral("7"), QStringLiteral("co")), std::nullopt);
    EXPECT_EQ(store->handleName(QStringLiteral("8"), QStringLiteral("co")), std::nullopt);
    // A second store starts with an empty cache and finds the row that the first one still doesn't
    // see.
    EXPECT_EQ(open()->handleName(QStringLiteral("7"), QStringLiteral("co")), QStringLiteral("late"));
}

TEST_F(HandleNameManagerTest, StoredColourTextsThatAreNotColourTextReadAsNoColour)
{
    // Accepted are a hash sign and six or eight hex digits in either case, with alpha last:
    // "#00ff0080" gives alpha 128. Colour names, the three-digit form, seven digits and a trailing
    // line break give no colour.
    const struct {
        const char *text;
        std::optional<QRgb> color;
    } cases[] = {
        {"#FF0000", qRgba(255, 0, 0, 255)}, {"#00ff0080", qRgba(0, 255, 0, 128)}, {"red", std::nullopt},
        {"#FFF", std::nullopt},             {"#FF0000\n", std::nullopt},        {"#GGGGGG", std::nullopt},
        {"", std::nullopt},                 {"FF0000", std::nullopt},           {"#FF00001", std::nullopt},
    };
    { open(); }
    RawDatabase raw(path);
    // Users are numbered from 1 in the order of the cases; the second loop counts the same way to
    // find each row again.
    int user = 0;
    for (const auto &c : cases) {
        raw.exec(QStringLiteral("insert into handle_names values ('co', '%1', null, 0, '%2', 0, null, null, null)")
                     .arg(++user)
                     .arg(QString::fromUtf8(c.text)));
    }
    auto store = open();
    user = 0;
    for (const auto &c : cases) {
        const auto color = store->color(QString::number(++user), QStringLiteral("co"));
        EXPECT_EQ(color.has_value(), c.color.has_value()) << c.text;
        if (color && c.color) {
            EXPECT_EQ(color->rgba(), *c.color) << c.text;
        }
    }
}

TEST_F(HandleNameManagerTest, ABusyDatabaseIsLoggedAndTheCacheStillAnswers)
{
    // A timeout of 50 ms makes the blocked write below give up quickly instead of waiting for the
    // default time.
    auto store = open(50);
    store->setHandleName(QStringLiteral("before"), QStringLiteral("1"), QStringLiteral("co"));
    {
        // The store's cache already knows "1"; ask for a pair it has not seen.
        RawDatabase seed(path);
        seed.exec(QStringLiteral("insert into handle_names values ('co', '2', 'two', 0, null, 0, null, null, null)"));
    }
    LogCapture log;
    RawDatabase locker(path);
    locker.exec(QStringLiteral("begin exclusive"));
    // Readers of a write-ahead log do not wait for the writer.
    EXPECT_EQ(store->handleName(QStringLiteral("2"), QStringLiteral("co")), QStringLiteral("two"));
    // The lock makes this write fail in the database, but the cache takes the new name, so the
    // next line still gets "during".
    store->setHandleName(QStringLiteral("during"), QStringLiteral("3"), QStringLiteral("co"));
    EXPECT_EQ(store->handleName(QStringLiteral("3"), QStringLiteral("co")), QStringLiteral("during"));
    EXPECT_EQ(store->handleName(QStringLiteral("1"), QStringLiteral("co")), QStringLiteral("before"));
    locker.exec(QStringLiteral("commit"));

    const QStringList errors = log.messages(Logger::Level::error);
    ASSERT_FALSE(errors.isEmpty());
    EXPECT_TRUE(errors.first().startsWith(QStringLiteral("failed to execute update: database is locked"))) << errors.first().toStdString();
    // User "3" is absent even after the lock is released: the failed write is not made up for
    // later.
    EXPECT_EQ(locker.rows(), (QStringList{"co|1|before|0|-", "co|2|two|0|-"}));
}

TEST_F(HandleNameManagerTest, AFailedLookUpIsLoggedAndNotCachedAsNoValue)
{
    auto store = open();
    RawDatabase raw(path);
    raw.exec(QStringLiteral("insert into handle_names values ('co', '2', 'two', 0, null, 0, null, null, null)"));
    // With the table renamed the query fails, which must be told apart from a query that finds no
    // row.
    raw.exec(QStringLiteral("alter table handle_names rename to set_aside"));
    LogCapture log;
    EXPECT_EQ(store->handleName(QStringLiteral("2"), QStringLiteral("co")), std::nullopt);
    raw.exec(QStringLiteral("alter table set_aside rename to handle_names"));

    // The same store now finds the name. Had the failure been cached as an absence, this would
    // still give no value.
    EXPECT_EQ(store->handleName(QStringLiteral("2"), QStringLiteral("co")), QStringLiteral("two"));
    const QStringList errors = log.messages(Logger::Level::error);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().startsWith(QStringLiteral("failed to execute query: no such table: handle_names"))) << errors.first().toStdString();
}

TEST_F(HandleNameManagerTest, ACorruptFileLeavesTheStoreWorkingFromItsCache)
{
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
    }
    LogCapture log;
    auto store = open();
    EXPECT_TRUE(log.contains(Logger::Level::error, "failed to execute update: file is not a database"));
    store->setHandleName(QStringLiteral("kept"), QStringLiteral("1"), QStringLiteral("co"));
    store->setColor(QColor(9, 9, 9), QStringLiteral("1"), QStringLiteral("co"));
    EXPECT_EQ(store->handleName(QStringLiteral("1"), QStringLiteral("co")), QStringLiteral("kept"));
    EXPECT_EQ(store->color(QStringLiteral("1"), QStringLiteral("co"))->rgb(), QColor(9, 9, 9).rgb());
    // This pair is not in the cache, so the store has to ask the database, which causes the query
    // error checked next.
    EXPECT_EQ(store->handleName(QStringLiteral("2"), QStringLiteral("co")), std::nullopt);
    EXPECT_TRUE(log.contains(Logger::Level::error, "failed to execute query: file is not a database"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The store must leave a file it can't read as it is, and not replace it with a new database.
    EXPECT_EQ(file.readAll(), QByteArray(4096, 'x'));
}

TEST_F(HandleNameManagerTest, AnUnopenableFileLeavesTheStoreWorkingFromItsCache)
{
    // A directory at the path of the database makes opening it fail.
    ASSERT_TRUE(QDir().mkpath(path));
    LogCapture log;
    auto store = open();
    EXPECT_TRUE(log.contains(Logger::Level::error, "unable to open database"));
    store->setHandleName(QStringLiteral("kept"), QStringLiteral("1"), QStringLiteral("co"));
    EXPECT_EQ(store->handleName(QStringLiteral("1"), QStringLiteral("co")), QStringLiteral("kept"));
    store->removeHandleName(QStringLiteral("1"), QStringLiteral("co"));
    EXPECT_EQ(store->handleName(QStringLiteral("1"), QStringLiteral("co")), std::nullopt);
    // The fixture removes a plain file only, so the directory has to be removed here.
    QDir(path).removeRecursively();
}

// Works on the real shared store, whose file is not removed afterwards. A rerun writes the same
// pair again and still finds one row, but any other test that writes to the shared store would
// break the last check.
TEST(HandleNameManagerSharedTest, LivesInTheApplicationDirectory)
{
    HandleNameManager &store = HandleNameManager::shared();
    EXPECT_EQ(&store, &HandleNameManager::shared());
    EXPECT_EQ(HandleNameManager::databasePath(), LoggerHelper::applicationDirectoryPath() + "/HandleNames");
    store.setHandleName(QStringLiteral("shared"), QStringLiteral("5"), QStringLiteral("co"));
    EXPECT_TRUE(QFileInfo(HandleNameManager::databasePath()).isFile());
    RawDatabase raw(HandleNameManager::databasePath());
    EXPECT_EQ(raw.rows(), QStringList{"co|5|shared|0|-"});
}

} // namespace
