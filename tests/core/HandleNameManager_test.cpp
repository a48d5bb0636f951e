/*
 * Exercises a store that keeps a handle name and a colour per community and user in an SQLite
 * file, across restarts, parallel callers, damaged or read-only files, a full disk and locks held
 * by others. Setters change what the store answers at once, while a thread of its own writes the
 * file; a test therefore waits for pending writes, or closes or destroys the store, before it
 * looks at the file. A raw second connection reads and alters that file behind the store's back.
 * What the user has to be told arrives in a notices object, often one made for the test alone.
 */
#include "EnforcedFilePermissions.h"
#include "Infrastructures/LoggerHelper.h"
#include "Infrastructures/UserNotices.h"
#include "L10n.h"
#include "LogCapture.h"
#include "Managers/HandleNameManager/HandleNameManager.h"
#include "TestFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <barrier>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

// A second, independent connection to the same file: how the tests look at
// and tamper with what the store wrote.
class RawDatabase
{
public:
    explicit RawDatabase(const QString &path)
    {
        sqlite3_open(path.toUtf8().constData(), &m_db);
        // The store writes on a thread of its own (its start-up purge among
        // them): another program meeting such a write waits its turn.
        sqlite3_busy_timeout(m_db, 5000);
    }
    ~RawDatabase() { sqlite3_close(m_db); }

    // A failing statement ends this helper and marks the test as failed, but the calling test goes
    // on.
    void exec(const QString &sql)
    {
        char *error = nullptr;
        ASSERT_EQ(sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &error), SQLITE_OK) << error;
    }

    // The store's table holding `count` names, spread over many pages.
    void fillWithNames(int count)
    {
        exec(QStringLiteral("create table handle_names (community_id text, user_id text, handle_name text,"
                            " anonymous integer, color text, updated integer, reserved1 text,"
                            " reserved2 text, reserved3 text, primary key (community_id, user_id))"));
        // The recursive query counts from 1 to `count`, and those numbers become the user ids. The
        // random hex text adds 32 characters to each name, so 2000 rows take well over 64 KB and
        // damage in the middle of the file hits stored rows.
        exec(QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < %1)"
                            " insert into handle_names select 'co', i, 'name ' || i || hex(randomblob(16)),"
                            " 0, null, 0, null, null, null from n")
                 .arg(count));
    }

    // Rows as "community|user|name|anonymous|color", null as "-".
    QStringList rows()
    {
        QStringList result;
        sqlite3_stmt *statement = nullptr;
        // If the statement cannot be prepared, for instance because the table is missing, it stays
        // null and the loop ends at once: the result is then an empty list, the same as for an
        // empty table.
        sqlite3_prepare_v2(m_db,
                           "select community_id, user_id, handle_name, anonymous, color from handle_names "
                           "order by community_id, user_id",
                           -1, &statement, nullptr);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            QStringList fields;
            for (int i = 0; i < 5; ++i) {
                // SQLite's text pointer is good only until the next step, so it is copied into a
                // QString here. A null column gives a null pointer, which keeps it apart from
                // empty text.
                const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, i));
                fields << (text ? QString::fromUtf8(text) : QStringLiteral("-"));
            }
            result << fields.join(QLatin1Char('|'));
        }
        sqlite3_finalize(statement);
        return result;
    }

    // The row's `updated` value, or -1 when there is no row for the pair.
    qint64 updated(const QString &community, const QString &user)
    {
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(m_db, "select updated from handle_names where community_id = ? and user_id = ?", -1,
                           &statement, nullptr);
        // Named variables keep the bytes alive during the calls, and SQLITE_TRANSIENT makes SQLite
        // take its own copy.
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

QStringList entries(const QString &directory)
{
    // Hidden entries are included and the order is fixed, so comparing two listings shows any file
    // that came or went.
    return QDir(directory).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// A store's file at `path` that holds the handle name "before" of user 1 in "co".
void makeStoreWithOneName(const QString &path)
{
    // The store is destroyed on return, and with that the name is in the file before the caller
    // copies it or takes away its permissions.
    HandleNameManager store(path);
    store.setHandleName(QStringLiteral("before"), QStringLiteral("1"), QStringLiteral("co"));
}

// While it lives, no file of the process may grow: a write that needs more
// room fails as on a full disk (SIGXFSZ ignored, the write reports an error).
class NoRoomForFilesToGrow
{
public:
    NoRoomForFilesToGrow()
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        // The signal has to be ignored before the limit is set: its default action ends the
        // process at the first write that is too large.
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        // Just the soft limit drops to zero. The hard limit stays as it was, because an ordinary
        // process could not raise it again in the destructor.
        const rlimit none{0, m_saved.rlim_max};
        setrlimit(RLIMIT_FSIZE, &none);
    }
    ~NoRoomForFilesToGrow()
    {
        // Undone in reverse, so that no write can meet the limit with the default signal action
        // back in place.
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }
    // A copy would put the old limit back when the first of the two objects dies, while the other
    // still counts on it.
    NoRoomForFilesToGrow(const NoRoomForFilesToGrow &) = delete;
    NoRoomForFilesToGrow &operator=(const NoRoomForFilesToGrow &) = delete;

private:
    rlimit m_saved{};
    void (*m_handler)(int) = nullptr;
};

class HandleNameManagerTest : public ::testing::Test
{
protected:
    HandleNameManagerTest()
    {
        LoggerHelper::createApplicationDirectoryIfNotExists();
        // The running test's name becomes part of the file name, so tests in this fixture do not
        // meet each other's rows.
        const QString name = QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
        path = LoggerHelper::applicationDirectoryPath() + QStringLiteral("/HandleNames-") + name;
        QFile::remove(path);
    }
    ~HandleNameManagerTest() override { QFile::remove(path); }

    // Each call makes a new store on the same path; called while an earlier one lives, it gives
    // two stores on one file. Notices go to the shared object unless a test passes its own.
    std::unique_ptr<HandleNameManager> open(int busyTimeoutMs = HandleNameManager::defaultBusyTimeoutMs,
                                            UserNotices &notices = UserNotices::shared())
    {
        return std::make_unique<HandleNameManager>(path, busyTimeoutMs, notices);
    }

    QString path;
};

TEST_F(HandleNameManagerTest, NamesAndColoursSurviveARestartInOneRowPerPair)
{
    // Used as name and as user id: if values were pasted into the SQL text, the quote would end
    // the literal and the rest would run as a statement.
    const QString tricky = QStringLiteral("x'); drop table handle_names; --");
    {
        auto store = open();
        store->setHandleName(QStringLiteral("ななし"), QStringLiteral("12345"), QStringLiteral("co1"));
        // This pair and the next would become the same key if user and community were joined with
        // a colon, since both read "a:b:c".
        store->setHandleName(QStringLiteral("first"), QStringLiteral("a:b"), QStringLiteral("c"));
        store->setHandleName(QStringLiteral("second"), QStringLiteral("a"), QStringLiteral("b:c"));
        store->setHandleName(tricky, tricky, QStringLiteral("co1"));
        store->setColor(QColor(255, 0, 0, 128), QStringLiteral("12345"), QStringLiteral("co1"));
        store->setColor(QColor(0, 0, 255), QStringLiteral("12345"), QStringLiteral("co2"));
        // Renaming after the colour was set must leave the colour in the row.
        store->setHandleName(QStringLiteral("renamed"), QStringLiteral("12345"), QStringLiteral("co1"));
    }
    RawDatabase raw(path);
    // Rows come sorted by community, then user. Alpha stands last and is written only when the
    // colour is not opaque: 128 gives "#FF000080", full blue plain "#0000FF". The pair with a
    // colour alone has a null name.
    EXPECT_EQ(raw.rows(), (QStringList{
                              "b:c|a|second|1|-",
                              "c|a:b|first|1|-",
                              "co1|12345|renamed|0|#FF000080",
                              "co1|" + tricky + "|" + tricky + "|1|-",
                              "co2|12345|-|0|#0000FF",
                          }));

    // A new store starts without cached answers, so these come from the file.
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
            const QString user = QString::number(1000 + w);
            for (int r = 0; r < rounds; ++r) {
                // Forty rounds over five communities: each writer returns to the same pair every
                // fifth round, overwriting what it wrote there.
                const QString community = QStringLiteral("co%1").arg(r % 5);
                store->setHandleName(QStringLiteral("name %1-%2").arg(w).arg(r), user, community);
                store->setColor(QColor(w, r, 0), user, community);
                // Reads a pair that belongs to the next writer, so look-ups run against changes
                // made on another thread.
                store->handleName(QString::number(1000 + (w + 1) % writers), community);
                if (r % 7 == 0)
                    store->removeColor(user, community);
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    store->waitForPendingWrites();

    RawDatabase raw(path);
    // Four writers with five communities each leave 20 rows.
    EXPECT_EQ(raw.rows().size(), writers * 5);
    for (int w = 0; w < writers; ++w) {
        const QString user = QString::number(1000 + w);
        // Rounds 35 to 39 are the last to touch communities co0 to co4. Of these only 35 is
        // divisible by 7, so each writer's co0 ends without a colour and the other four keep
        // theirs.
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
    store.reset();
    auto reopened = open();
    // Writer 0's final round is 39, and 39 % 5 = 4 puts it in co4.
    EXPECT_EQ(reopened->handleName(QStringLiteral("1000"), QStringLiteral("co4")), QStringLiteral("name 0-39"));
}

// Digits of other scripts count as digits here, unlike in the search for live ids. The empty id is
// anonymous, and so is one with a line break after its digits, which a pattern ending in "$" could
// let through.
TEST_F(HandleNameManagerTest, UserIdsOfDigitsOnlyAreNotAnonymous)
{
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
    store->waitForPendingWrites();
    RawDatabase raw(path);
    // An artificial insert time, so that the next change would visibly replace it if updates wrote
    // the current time.
    raw.exec(QStringLiteral("update handle_names set updated = 1000"));
    store->setColor(QColor(0, 255, 0), QStringLiteral("42"), QStringLiteral("co"));
    store->waitForPendingWrites();
    EXPECT_EQ(raw.updated(QStringLiteral("co"), QStringLiteral("42")), 1000);
    EXPECT_EQ(raw.rows(), QStringList{"co|42|n|0|#00FF00"});

    store->removeHandleName(QStringLiteral("42"), QStringLiteral("co"));
    store->waitForPendingWrites();
    // Removing the name leaves the row in place because it still carries a colour; once the colour
    // goes too, nothing is left to keep and the row is deleted.
    EXPECT_EQ(raw.rows(), QStringList{"co|42|-|0|#00FF00"});
    EXPECT_EQ(store->handleName(QStringLiteral("42"), QStringLiteral("co")), std::nullopt);
    store->removeColor(QStringLiteral("42"), QStringLiteral("co"));
    store->waitForPendingWrites();
    EXPECT_TRUE(raw.rows().isEmpty());
    EXPECT_EQ(store->color(QStringLiteral("42"), QStringLiteral("co")), std::nullopt);

    const qint64 before = QDateTime::currentSecsSinceEpoch();
    store->setColor(QColor(1, 2, 3), QStringLiteral("43"), QStringLiteral("co"));
    store->waitForPendingWrites();
    // The stored time is in whole seconds; one second of slack keeps rounding from failing the
    // check.
    EXPECT_GE(raw.updated(QStringLiteral("co"), QStringLiteral("43")), before - 1);
}

TEST_F(HandleNameManagerTest, StartUpPurgesAnonymousRowsOlderThanAWeek)
{
    { open(); }
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Eight and six days lie on either side of the one-week limit.
    const qint64 eightDays = now - 8 * 86400;
    const qint64 sixDays = now - 6 * 86400;
    RawDatabase raw(path);
    // The four rows vary age and anonymity separately. User 222 carries time 0, far older than any
    // limit, and must stay because its id is not anonymous.
    raw.exec(QStringLiteral("insert into handle_names values ('co', 'oldAnon', 'x', 1, '#FFFFFF', %1, null, null, null),"
                            " ('co', '111', 'x', 0, null, %1, null, null, null),"
                            " ('co', 'youngAnon', 'x', 1, null, %2, null, null, null),"
                            " ('co', '222', 'x', 0, null, 0, null, null, null)")
                 .arg(eightDays)
                 .arg(sixDays));
    { open(); }
    // The opening just above ran the purge, and its store is already destroyed when the rows are
    // read.
    EXPECT_EQ(raw.rows(), (QStringList{"co|111|x|0|-", "co|222|x|0|-", "co|youngAnon|x|1|-"}));
}

TEST_F(HandleNameManagerTest, LookUpsAreCachedAbsenceIncluded)
{
    auto store = open();
    RawDatabase raw(path);
    // Asking first is what puts "no value" for user 7 into the cache; user 8 gets there by being
    // set and then removed.
    EXPECT_EQ(store->handleName(QStringLiteral("7"), QStringLiteral("co")), std::nullopt);
    EXPECT_EQ(store->color(QStringLiteral("7"), QStringLiteral("co")), std::nullopt);
    store->setHandleName(QStringLiteral("gone"), QStringLiteral("8"), QStringLiteral("co"));
    store->removeHandleName(QStringLiteral("8"), QStringLiteral("co"));
    // The removal has to reach the file first, or the raw insert for user 8 could collide with a
    // row under the same primary key.
    store->waitForPendingWrites();
    // Written behind the store's back: the cached answers stand.
    raw.exec(QStringLiteral("insert into handle_names values ('co', '7', 'late', 0, '#000000', 0, null, null, null),"
                            " ('co', '8', 'late', 0, null, 0, null, null, null)"));
    EXPECT_EQ(store->handleName(QStringLiteral("7"), QStringLiteral("co")), std::nullopt);
    EXPECT_EQ(store->color(QStringLiteral("7"), QStringLiteral("co")), std::nullopt);
    EXPECT_EQ(store->handleName(QStringLiteral("8"), QStringLiteral("co")), std::nullopt);
    // Another store on the same file has nothing cached for user 7 and finds the row, so it was
    // the cache that hid it above.
    EXPECT_EQ(open()->handleName(QStringLiteral("7"), QStringLiteral("co")), QStringLiteral("late"));
}

TEST_F(HandleNameManagerTest, StoredColourTextsThatAreNotColourTextReadAsNoColour)
{
    // Accepted are "#" with six or eight hex digits in either case, alpha last: "#00ff0080" is
    // green with alpha 0x80 = 128. QColor's own parser could not stand in, as it takes "red" and
    // "#FFF" and reads eight digits with alpha first.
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
    // Users are numbered in table order, so starting again from 0 in the second loop pairs each
    // colour text with its row.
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

TEST_F(HandleNameManagerTest, AFailedLookUpIsLoggedAndNotCachedAsNoValue)
{
    auto store = open();
    RawDatabase raw(path);
    raw.exec(QStringLiteral("insert into handle_names values ('co', '2', 'two', 0, null, 0, null, null, null)"));
    // With the table renamed, the store's query fails instead of finding no row; the two must not
    // be treated alike.
    raw.exec(QStringLiteral("alter table handle_names rename to set_aside"));
    LogCapture log;
    EXPECT_EQ(store->handleName(QStringLiteral("2"), QStringLiteral("co")), std::nullopt);
    raw.exec(QStringLiteral("alter table set_aside rename to handle_names"));

    // Had the failure been cached as an absent name, this would still be empty. One logged error
    // also shows that the second look-up went through.
    EXPECT_EQ(store->handleName(QStringLiteral("2"), QStringLiteral("co")), QStringLiteral("two"));
    const QStringList errors = log.messages(Logger::Level::error);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().startsWith(QStringLiteral("failed to execute query: no such table: handle_names"))) << errors.first().toStdString();
}

// Nothing at the path is a file SQLite can open: nothing is moved or made
// there, and the user learns that the names stored before do not show.
TEST_F(HandleNameManagerTest, AnUnopenableFileIsToldAndLeftAlone)
{
    // A folder stands where the file should be, with something inside it, so that both its removal
    // and a change to its contents would be noticed.
    ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/inside")));
    const QStringList around = QDir(QFileInfo(path).path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    UserNotices notices;
    LogCapture log;
    auto store = open(HandleNameManager::defaultBusyTimeoutMs, notices);
    // The first 24 characters are the fixed part of the message; value(0) gives an empty string
    // rather than failing when nothing was logged.
    EXPECT_EQ(log.messages(Logger::Level::error).value(0).left(24), QStringLiteral("unable to open database:"));
    // With no file behind it the store still answers from memory for as long as it lives.
    store->setHandleName(QStringLiteral("kept"), QStringLiteral("1"), QStringLiteral("co"));
    EXPECT_EQ(store->handleName(QStringLiteral("1"), QStringLiteral("co")), QStringLiteral("kept"));
    store->removeHandleName(QStringLiteral("1"), QStringLiteral("co"));
    EXPECT_EQ(store->handleName(QStringLiteral("1"), QStringLiteral("co")), std::nullopt);
    store.reset();

    const QStringList pending = notices.takePending();
    // The failed opening is told once, and the set and remove that could not be stored add no
    // message of their own.
    ASSERT_EQ(pending.size(), 1) << pending.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(notices.wasPosted(QStringLiteral("handle-names-unreadable")));
    EXPECT_TRUE(pending.first().contains(path));
    EXPECT_EQ(QDir(QFileInfo(path).path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), around);
    EXPECT_EQ(QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"inside"});
    // The fixture's destructor removes a file, which does nothing to a folder, so the folder has
    // to go here.
    QDir(path).removeRecursively();
}

// What the user had must not be lost with a file the store cannot use: the
// file is kept byte for byte under a new name, the user is told once where,
// and a new store takes its place.
TEST(HandleNameStoreFileTest, UnusableFilesAreKeptAsideForANewStore)
{
    const struct {
        const char *name;
        std::function<void(const QString &path)> make;
    } cases[] = {
        {"not a database",
         [](const QString &path) {
             QByteArray bytes(8192, '\0');
             // The fixed seed gives the same bytes on every run. fillRange counts 32-bit numbers,
             // hence the division by 4.
             QRandomGenerator generator(1109);
             generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
             TestFiles::write(path, bytes);
         }},
        {"a store cut off halfway",
         [](const QString &path) {
             {
                 RawDatabase raw(path);
                 // The inner scope closes the connection before the file is cut. What is left
                 // still begins with a proper SQLite header, so the damage does not show from the
                 // first bytes.
                 raw.fillWithNames(2000);
             }
             QFile file(path);
             ASSERT_TRUE(file.resize(file.size() / 2));
         }},
        {"a damaged store whose log holds rows",
         [](const QString &path) {
             // A program that never closed its store leaves rows in the log;
             // the log must go along unchanged, not be folded into the file.
             QTemporaryDir elsewhere;
             const QString source = elsewhere.filePath(QStringLiteral("HandleNames"));
             RawDatabase raw(source);
             raw.exec(QStringLiteral("pragma journal_mode = wal"));
             raw.fillWithNames(2000);
             // Moves all rows so far into the file and empties the log, so the row inserted next
             // exists in the log alone.
             raw.exec(QStringLiteral("pragma wal_checkpoint(truncate)"));
             raw.exec(QStringLiteral("insert into handle_names values ('co', 'x', 'in the log', 1, null, 0, null, null, null)"));
             // Copied while the connection is open: closing the last one would fold the log into
             // the file and delete it.
             ASSERT_TRUE(QFile::copy(source, path));
             ASSERT_TRUE(QFile::copy(source + QStringLiteral("-wal"), path + QStringLiteral("-wal")));
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             // Overwrites 4096 bytes from offset 40960, beyond the header and among the pages of
             // the 2000 rows.
             ASSERT_TRUE(file.seek(10 * 4096));
             file.write(QByteArray(4096, '\xAA'));
         }},
        {"a table of another layout",
         [](const QString &path) {
             RawDatabase raw(path);
             raw.exec(QStringLiteral("create table handle_names (id integer primary key, nickname text, owner text)"));
             raw.exec(QStringLiteral("insert into handle_names values (1, 'someone', 'other program')"));
         }},
        {"the store's columns without their key",
         [](const QString &path) {
             RawDatabase raw(path);
             raw.exec(QStringLiteral("create table handle_names (community_id text, user_id text, handle_name text,"
                                     " anonymous integer, color text, updated integer, reserved1 text,"
                                     " reserved2 text, reserved3 text)"));
             // Two rows for one pair, which the store's primary key would have refused. All the
             // columns are there, so their names alone do not make a table usable.
             raw.exec(QStringLiteral("insert into handle_names values ('co', '1', 'a', 0, null, 0, null, null, null),"
                                     " ('co', '1', 'b', 0, null, 0, null, null, null)"));
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir directory;
        const QString path = directory.filePath(QStringLiteral("HandleNames"));
        c.make(path);
        // Read before the store opens the path, as the measure for what is kept aside.
        const QByteArray original = TestFiles::read(path);
        const QByteArray originalLog = TestFiles::read(path + QStringLiteral("-wal"));
        ASSERT_FALSE(original.isEmpty());

        UserNotices notices;
        auto store = std::make_unique<HandleNameManager>(path, HandleNameManager::defaultBusyTimeoutMs, notices);
        store->setHandleName(QStringLiteral("fresh"), QStringLiteral("1"), QStringLiteral("co"));
        store.reset();

        // The pattern is anchored at both ends, so a companion such as "-wal" or a second kept
        // file with "-2" does not count as the kept file.
        const QStringList kept = entries(directory.path()).filter(QRegularExpression(QStringLiteral("^HandleNames\\.broken-[0-9]{8}-[0-9]{6}$")));
        if (kept.size() != 1) {
            ADD_FAILURE() << "kept: " << entries(directory.path()).join(' ').toStdString();
            // Goes on with the next case, where an ASSERT would end the whole test.
            continue;
        }
        const QString keptPath = directory.filePath(kept.first());
        // Compared inside EXPECT_TRUE so that a difference prints the message instead of kilobytes
        // of binary data.
        EXPECT_TRUE(TestFiles::read(keptPath) == original) << "the kept file is not the file as it was found";
        EXPECT_TRUE(TestFiles::read(keptPath + QStringLiteral("-wal")) == originalLog) << "the log did not go along";
        EXPECT_EQ(notices.takePending(), QStringList{L10n::handleNamesKeptAside(keptPath)});

        HandleNameManager reopened(path, HandleNameManager::defaultBusyTimeoutMs, notices);
        EXPECT_EQ(reopened.handleName(QStringLiteral("1"), QStringLiteral("co")), QStringLiteral("fresh"));
        // takePending() emptied the list above, so a message here would come from this second
        // opening: the file that took the old one's place must count as usable.
        EXPECT_EQ(notices.takePending(), QStringList());
    }
}

// A table with every column the store names is the user's store, whatever
// else it has: it is used where it lies.
TEST(HandleNameStoreFileTest, TablesWithTheStoresColumnsAreUsedInPlace)
{
    const struct {
        const char *name;
        const char *create;
    } cases[] = {
        {"a column more",
         "create table handle_names (community_id text, user_id text, handle_name text, anonymous integer,"
         " color text, updated integer, reserved1 text, reserved2 text, reserved3 text, note text default 'x',"
         " primary key (community_id, user_id))"},
        {"without the reserved columns",
         "create table handle_names (community_id text, user_id text, handle_name text, anonymous integer,"
         " color text, updated integer, primary key (community_id, user_id))"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir directory;
        const QString path = directory.filePath(QStringLiteral("HandleNames"));
        {
            RawDatabase raw(path);
            raw.exec(QString::fromUtf8(c.create));
            // Columns are named because the two layouts differ in their number. The row is not
            // anonymous, so its old time does not expose it to the purge at start-up.
            raw.exec(QStringLiteral("insert into handle_names (community_id, user_id, handle_name, anonymous, updated)"
                                    " values ('co', '1', 'old', 0, 100)"));
        }
        UserNotices notices;
        {
            HandleNameManager store(path, HandleNameManager::defaultBusyTimeoutMs, notices);
            EXPECT_EQ(store.handleName(QStringLiteral("1"), QStringLiteral("co")), QStringLiteral("old"));
            store.setHandleName(QStringLiteral("renamed"), QStringLiteral("1"), QStringLiteral("co"));
            store.setHandleName(QStringLiteral("new"), QStringLiteral("2"), QStringLiteral("co"));
            store.setColor(QColor(0, 0, 255), QStringLiteral("2"), QStringLiteral("co"));
        }
        EXPECT_EQ(notices.takePending(), QStringList());
        // Nothing was set aside, and closing left no log beside the file.
        EXPECT_EQ(entries(directory.path()), QStringList{"HandleNames"});
        RawDatabase raw(path);
        EXPECT_EQ(raw.rows(), (QStringList{"co|1|renamed|0|-", "co|2|new|0|#0000FF"}));
        // The rename updated the existing row and kept its insert time; a row replaced by a new
        // one would carry the present.
        EXPECT_EQ(raw.updated(QStringLiteral("co"), QStringLiteral("1")), 100);
    }
}

// Names stored before still show from a store that cannot be changed, and
// the first change that cannot be kept is told, once.
TEST(HandleNameStoreFileTest, ReadOnlyStoresAreReadAndToldOnce)
{
    const struct {
        const char *name;
        // Leaves a store holding "before" at `path` in `directory`, read-only.
        std::function<void(const QString &directory, const QString &path)> make;
    } cases[] = {
        {"a read-only file",
         [](const QString &, const QString &path) {
             makeStoreWithOneName(path);
             ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
         }},
        {"a read-only folder whose log holds the names",
         [](const QString &directory, const QString &path) {
             // The rows of a program that never closed its store are in the
             // log, and a read-only folder cannot take the shared-memory file
             // a log is read through.
             QTemporaryDir elsewhere;
             const QString source = elsewhere.filePath(QStringLiteral("HandleNames"));
             // This store stays open until the lambda returns, so its log still exists when both
             // files are copied.
             HandleNameManager store(source);
             store.setHandleName(QStringLiteral("before"), QStringLiteral("1"), QStringLiteral("co"));
             store.waitForPendingWrites();
             ASSERT_TRUE(QFile::copy(source, path));
             ASSERT_TRUE(QFile::copy(source + QStringLiteral("-wal"), path + QStringLiteral("-wal")));
             // Read and execute allow listing the folder and opening what is in it, but no file
             // can be made or removed there.
             ASSERT_TRUE(QFile::setPermissions(directory, QFile::ReadOwner | QFile::ExeOwner));
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir directory;
        const QString path = directory.filePath(QStringLiteral("HandleNames"));
        c.make(directory.path(), path);
        // Both snapshots are taken before the store opens, so anything it adds or changes shows in
        // the comparison at the end.
        const QByteArray before = TestFiles::read(path);
        const QStringList around = entries(directory.path());
        UserNotices notices;
        {
            const EnforcedFilePermissions enforced;
            HandleNameManager store(path, HandleNameManager::defaultBusyTimeoutMs, notices);
            EXPECT_EQ(store.handleName(QStringLiteral("1"), QStringLiteral("co")), QStringLiteral("before"));
            store.setHandleName(QStringLiteral("new"), QStringLiteral("2"), QStringLiteral("co"));
            // Waiting after each change makes them fail as two separate writes, which is what
            // gives the single message below its meaning.
            store.waitForPendingWrites();
            store.setColor(QColor(1, 2, 3), QStringLiteral("2"), QStringLiteral("co"));
            store.waitForPendingWrites();
            // Changes that could not be stored still show as long as the store lives.
            EXPECT_EQ(store.handleName(QStringLiteral("2"), QStringLiteral("co")), QStringLiteral("new"));
            EXPECT_EQ(store.color(QStringLiteral("2"), QStringLiteral("co")), QColor(1, 2, 3));
        }
        // Writing is allowed again before any check can end the test, since the temporary folder
        // could not be removed otherwise. The store is closed by now.
        QFile::setPermissions(directory.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);

        const QStringList pending = notices.takePending();
        EXPECT_EQ(pending.size(), 1) << pending.join('\n').toStdString();
        EXPECT_TRUE(notices.wasPosted(QStringLiteral("handle-names-not-saved")));
        EXPECT_TRUE(pending.value(0).contains(path)) << pending.value(0).toStdString();
        EXPECT_TRUE(TestFiles::read(path) == before) << "the read-only store was changed";
        // Converted to std::string because comparing two char pointers would compare addresses,
        // not text.
        if (c.name == std::string("a read-only folder whose log holds the names")) {
            EXPECT_EQ(entries(directory.path()), around);
        }
    }
}

TEST(HandleNameStoreFileTest, ADiskWithNoRoomLeftIsToldOnce)
{
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("HandleNames"));
    makeStoreWithOneName(path);
    UserNotices notices;
    auto store = std::make_unique<HandleNameManager>(path, HandleNameManager::defaultBusyTimeoutMs, notices);
    // Lets the work of start-up finish while files may still grow, so that the failures below
    // belong to the two changes made under the limit.
    store->waitForPendingWrites();
    {
        const NoRoomForFilesToGrow full;
        store->setHandleName(QStringLiteral("during"), QStringLiteral("2"), QStringLiteral("co"));
        store->waitForPendingWrites();
        store->setColor(QColor(1, 2, 3), QStringLiteral("2"), QStringLiteral("co"));
        store->waitForPendingWrites();
    }
    EXPECT_EQ(store->handleName(QStringLiteral("2"), QStringLiteral("co")), QStringLiteral("during"));
    // The failed writes must not have harmed what was stored before.
    EXPECT_EQ(store->handleName(QStringLiteral("1"), QStringLiteral("co")), QStringLiteral("before"));
    const QStringList pending = notices.takePending();
    ASSERT_EQ(pending.size(), 1) << pending.join('\n').toStdString();
    EXPECT_TRUE(notices.wasPosted(QStringLiteral("handle-names-not-saved")));
    store.reset();

    HandleNameManager reopened(path, HandleNameManager::defaultBusyTimeoutMs, notices);
    EXPECT_EQ(reopened.handleName(QStringLiteral("1"), QStringLiteral("co")), QStringLiteral("before"));
    // The change was shown while that store lived but never reached the file, and it was not
    // written later when there was room again.
    EXPECT_EQ(reopened.handleName(QStringLiteral("2"), QStringLiteral("co")), std::nullopt);
}

// Another program holds the file's write lock (as `begin immediate` does)
// for far longer than the writing thread's busy time-out: opening, setting,
// looking up and closing each return at once.
TEST_F(HandleNameManagerTest, AHeldWriteLockStallsNeitherTheCallerNorQuit)
{
    constexpr int longBusyTimeoutMs = 10000;
    // Against the busy time-out above; the calls themselves take microseconds.
    constexpr qint64 longestCallMs = 500;
    { open()->setHandleName(QStringLiteral("before"), QStringLiteral("1"), QStringLiteral("co")); }
    RawDatabase locker(path);
    locker.exec(QStringLiteral("begin immediate"));
    // This row is never visible to the store, as the transaction stays open until the end.
    locker.exec(QStringLiteral("insert into handle_names (community_id, user_id) values ('co', 'uncommitted')"));

    UserNotices notices;
    qint64 longest = 0;
    QElapsedTimer call;
    // Runs one call and keeps the longest time seen, so a single slow call is enough to fail the
    // test.
    const auto timed = [&](const std::function<void()> &work) {
        call.start();
        work();
        longest = std::max(longest, call.elapsed());
    };
    std::unique_ptr<HandleNameManager> store;
    timed([&] { store = open(longBusyTimeoutMs, notices); });
    for (int i = 0; i < 50; ++i) {
        // Users 100 to 149 are set and 200 to 249 looked up. The latter were never stored or asked
        // for, so the cache cannot answer them and the look-up has to work beside the held lock.
        timed([&] { store->setHandleName(QStringLiteral("name %1").arg(i), QString::number(100 + i), QStringLiteral("co")); });
        timed([&] { store->handleName(QString::number(200 + i), QStringLiteral("co")); });
    }
    timed([&] { EXPECT_EQ(store->handleName(QStringLiteral("1"), QStringLiteral("co")), QStringLiteral("before")); });
    EXPECT_EQ(store->handleName(QStringLiteral("149"), QStringLiteral("co")), QStringLiteral("name 49"));
    // The writing thread may be in the middle of a wait of up to 10 s for the lock; closing must
    // not sit that out, and the changes given up are reported instead.
    timed([&] { store->close(); });
    EXPECT_LT(longest, longestCallMs);
    EXPECT_TRUE(notices.wasPosted(QStringLiteral("handle-names-not-saved")));
    // The lock is let go only after the checks, so no write could slip through earlier and hide a
    // stall.
    locker.exec(QStringLiteral("commit"));
}

TEST_F(HandleNameManagerTest, WritesWaitOutAShortLockAndAreToldOnceWhenTheyCannot)
{
    UserNotices notices;
    { open()->setHandleName(QStringLiteral("before"), QStringLiteral("1"), QStringLiteral("co")); }
    RawDatabase locker(path);
    {
        auto patient = open(10000, notices);
        // The purge at start-up is over before the lock is taken, so the one write that meets the
        // lock is the one under test.
        patient->waitForPendingWrites();
        locker.exec(QStringLiteral("begin immediate"));
        patient->setHandleName(QStringLiteral("waited"), QStringLiteral("2"), QStringLiteral("co"));
        // Ends the lock long before the 10 s run out, so the waiting write succeeds and nothing is
        // reported.
        locker.exec(QStringLiteral("commit"));
        patient->waitForPendingWrites();
        EXPECT_EQ(locker.rows(), (QStringList{"co|1|before|0|-", "co|2|waited|0|-"}));
        EXPECT_FALSE(notices.wasPosted(QStringLiteral("handle-names-not-saved")));
    }

    // With 100 ms of patience, both changes below run into a lock that is not released until they
    // have given up.
    auto store = open(100, notices);
    store->waitForPendingWrites();
    locker.exec(QStringLiteral("begin immediate"));
    store->setHandleName(QStringLiteral("lost"), QStringLiteral("3"), QStringLiteral("co"));
    store->waitForPendingWrites();
    store->setColor(QColor(3, 3, 3), QStringLiteral("3"), QStringLiteral("co"));
    store->waitForPendingWrites();
    EXPECT_EQ(store->handleName(QStringLiteral("3"), QStringLiteral("co")), QStringLiteral("lost"));
    EXPECT_EQ(store->color(QStringLiteral("3"), QStringLiteral("co")), QColor(3, 3, 3));
    const QStringList pending = notices.takePending();
    ASSERT_EQ(pending.size(), 1) << pending.join('\n').toStdString();
    // The message carries SQLite's own reason.
    EXPECT_TRUE(pending.first().contains(QStringLiteral("database is locked"))) << pending.first().toStdString();

    locker.exec(QStringLiteral("commit"));
    store->setHandleName(QStringLiteral("after"), QStringLiteral("4"), QStringLiteral("co"));
    store->waitForPendingWrites();
    // Writing works again once the lock is gone, but user 3 is missing: a change given up earlier
    // is not tried again with a later one.
    EXPECT_EQ(locker.rows(), (QStringList{"co|1|before|0|-", "co|2|waited|0|-", "co|4|after|0|-"}));
}

// A backup of "HandleNames" alone, made after the program quit, holds every
// row, also when another program had the file open.
TEST_F(HandleNameManagerTest, CloseLeavesEveryRowInTheFileItself)
{
    auto store = open();
    RawDatabase other(path);
    // Opening alone does not yet touch the file; this read does. With a second connection in use,
    // closing the store is not the last close, at which SQLite would fold the log in by itself, so
    // close() has to see to it.
    EXPECT_EQ(other.rows(), QStringList());
    store->setHandleName(QStringLiteral("one"), QStringLiteral("1"), QStringLiteral("co"));
    store->setHandleName(QStringLiteral("two"), QStringLiteral("2"), QStringLiteral("co"));
    store->setColor(QColor(0, 128, 0), QStringLiteral("2"), QStringLiteral("co"));
    store->close();

    QTemporaryDir backup;
    // Copies the main file without its log, so a row still in the log would be missing from the
    // copy.
    ASSERT_TRUE(QFile::copy(path, backup.filePath(QStringLiteral("HandleNames"))));
    RawDatabase copy(backup.filePath(QStringLiteral("HandleNames")));
    EXPECT_EQ(copy.rows(), (QStringList{"co|1|one|0|-", "co|2|two|0|#008000"}));
}

// Two programs on one file (or two stores of one): each pair ends up with
// one row and no change is refused because the other inserted it first.
TEST_F(HandleNameManagerTest, TwoStoresOnOneFileLoseNoRowToEachOther)
{
    constexpr int pairs = 300;
    UserNotices notices;
    LogCapture log;
    auto first = open(HandleNameManager::defaultBusyTimeoutMs, notices);
    auto second = open(HandleNameManager::defaultBusyTimeoutMs, notices);
    // Both arrive at each new pair at the same moment.
    std::barrier together(2);
    const auto write = [&together](HandleNameManager &store, const QString &name) {
        for (int i = 0; i < pairs; ++i) {
            together.arrive_and_wait();
            store.setHandleName(name, QString::number(5000 + i), QStringLiteral("co"));
        }
    };
    // std::thread copies its arguments, so the stores are passed through std::ref.
    std::thread one(write, std::ref(*first), QStringLiteral("first"));
    std::thread two(write, std::ref(*second), QStringLiteral("second"));
    one.join();
    two.join();
    first->waitForPendingWrites();
    second->waitForPendingWrites();

    RawDatabase raw(path);
    // One row per pair is required, not which of the two names it holds, as that depends on who
    // writes last.
    EXPECT_EQ(raw.rows().size(), pairs);
    const QStringList errors = log.messages(Logger::Level::error);
    // An insert refused because the other store had just made the row would show up here as an
    // error.
    EXPECT_EQ(errors.size(), 0) << errors.value(0).toStdString();
    EXPECT_EQ(notices.takePending(), QStringList());
}

TEST(HandleNameManagerSharedTest, LivesInTheApplicationDirectory)
{
    HandleNameManager &store = HandleNameManager::shared();
    EXPECT_EQ(&store, &HandleNameManager::shared());
    EXPECT_EQ(HandleNameManager::databasePath(), LoggerHelper::applicationDirectoryPath() + "/HandleNames");
    store.setHandleName(QStringLiteral("shared"), QStringLiteral("5"), QStringLiteral("co"));
    store.waitForPendingWrites();
    EXPECT_TRUE(QFileInfo(HandleNameManager::databasePath()).isFile());
    RawDatabase raw(HandleNameManager::databasePath());
    // The exact list holds only if the application directory had no stored names before, so
    // another test that uses the shared store would have to clean up after itself.
    EXPECT_EQ(raw.rows(), QStringList{"co|5|shared|0|-"});
}

} // namespace
