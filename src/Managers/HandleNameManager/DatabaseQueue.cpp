/*
 * Runs SQL on one SQLite connection, giving callers access to it through blocks that hold the
 * queue's mutex. A statement goes from its text to a prepared handle kept in a map, gets its
 * values bound, is stepped, and is reset when the guard object leaves scope. When another
 * connection holds a lock, SQLite calls back into the queue, which sleeps briefly or gives up.
 * Failures come back as results, and their reason stays on the connection until later calls
 * replace it.
 */
#include "DatabaseQueue.h"

#include <QByteArray>
#include <sqlite3.h>
#include <thread>

namespace {

// Leaves a kept statement ready for its next use once a block is done with
// it: no rows pending (so no read transaction stays open) and no bindings.
class StatementUse
{
public:
    explicit StatementUse(sqlite3_stmt *statement) : m_statement(statement) {}
    // A null statement is accepted, so callers can create the guard before checking whether
    // preparation succeeded.
    ~StatementUse()
    {
        if (m_statement) {
            sqlite3_reset(m_statement);
            // A reset keeps the bindings; without this, a later use that binds fewer values would
            // run with old ones instead of nulls.
            sqlite3_clear_bindings(m_statement);
        }
    }
    StatementUse(const StatementUse &) = delete;
    StatementUse &operator=(const StatementUse &) = delete;

private:
    sqlite3_stmt *m_statement;
};

bool bindAll(sqlite3_stmt *statement, const std::vector<SqlValue> &values)
{
    for (size_t i = 0; i < values.size(); ++i) {
        // SQLite numbers parameters from 1, so values[0] goes to the first placeholder. More
        // values than placeholders makes a bind fail.
        const int index = int(i) + 1;
        int rc = SQLITE_OK;
        if (const QString *text = std::get_if<QString>(&values[i])) {
            const QByteArray utf8 = text->toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, which it must because utf8 is
            // destroyed before the statement is stepped.
            rc = sqlite3_bind_text(statement, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        } else if (const qint64 *integer = std::get_if<qint64>(&values[i])) {
            rc = sqlite3_bind_int64(statement, index, *integer);
        } else if (const double *real = std::get_if<double>(&values[i])) {
            rc = sqlite3_bind_double(statement, index, *real);
        } else {
            rc = sqlite3_bind_null(statement, index);
        }
        if (rc != SQLITE_OK)
            return false;
    }
    return true;
}

int openFlags(DatabaseQueue::OpenMode mode)
{
    switch (mode) {
    case DatabaseQueue::OpenMode::readWriteCreate:
        return SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    case DatabaseQueue::OpenMode::readWrite:
        return SQLITE_OPEN_READWRITE;
    }
    return SQLITE_OPEN_READWRITE;
}

// How long one pause of a wait for a lock lasts: short, so that a store that
// is told to stop waiting stops soon.
constexpr std::chrono::milliseconds busyPause(5);

} // namespace

void DatabaseQueue::StatementDeleter::operator()(sqlite3_stmt *statement) const
{
    sqlite3_finalize(statement);
}

std::unique_ptr<DatabaseQueue> DatabaseQueue::open(const QString &path, OpenMode mode, int busyTimeoutMs,
                                                   QString *error)
{
    sqlite3 *db = nullptr;
    const QByteArray file = path.toUtf8();
    const int rc = sqlite3_open_v2(file.constData(), &db, openFlags(mode), nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still yields a handle that carries the message and has to be
        // closed; it is null only when SQLite could not allocate one.
        if (error)
            *error = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close(db);
        return nullptr;
    }
    return std::unique_ptr<DatabaseQueue>(new DatabaseQueue(db, busyTimeoutMs));
}

DatabaseQueue::DatabaseQueue(sqlite3 *db, int busyTimeoutMs) : m_db(db), m_busyTimeout(busyTimeoutMs)
{
    sqlite3_busy_handler(m_db, &DatabaseQueue::waitWhileBusy, this);
}

DatabaseQueue::~DatabaseQueue()
{
    // Members are destroyed after this body, so the map is emptied by hand: sqlite3_close refuses
    // a connection that still has prepared statements.
    m_statements.clear();
    sqlite3_close(m_db);
}

void DatabaseQueue::inDatabase(const std::function<void(Database &)> &block)
{
    // The mutex is not recursive: a block must not call inDatabase on the same queue, or it
    // deadlocks.
    const std::lock_guard guard(m_mutex);
    Database database(*this);
    block(database);
}

void DatabaseQueue::stopWaitingForLocks()
{
    // Takes no mutex, since the block that is waiting holds it.
    m_stopWaiting = true;
}

void DatabaseQueue::leaveLogOnClose()
{
    const std::lock_guard guard(m_mutex);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
}

int DatabaseQueue::waitWhileBusy(void *queue, int attempt)
{
    auto *self = static_cast<DatabaseQueue *>(queue);
    const auto now = std::chrono::steady_clock::now();
    // SQLite counts attempts from 0 for each wait, so the first call starts the clock.
    if (attempt == 0)
        self->m_busySince = now;
    const auto waited = now - self->m_busySince;
    if (self->m_stopWaiting || waited >= self->m_busyTimeout)
        return 0;
    // The last pause is cut to the time left: with a time-out of 12 ms and 10 ms gone, it asks for
    // 2 ms, not 5.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(busyPause, self->m_busyTimeout - waited));
    return 1;
}

// The map keeps ownership of the returned handle. Entries are keyed by the exact SQL text and stay
// until the connection closes.
sqlite3_stmt *DatabaseQueue::statement(const QString &sql)
{
    const auto kept = m_statements.find(sql);
    if (kept != m_statements.end())
        return kept->second.get();
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt *prepared = nullptr;
    if (sqlite3_prepare_v3(m_db, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT, &prepared, nullptr)
        != SQLITE_OK) {
        sqlite3_finalize(prepared);
        return nullptr;
    }
    m_statements.emplace(sql, Statement(prepared));
    return prepared;
}

bool DatabaseQueue::Database::executeUpdate(const QString &sql, const std::vector<SqlValue> &values)
{
    sqlite3_stmt *statement = m_queue.statement(sql);
    const StatementUse use(statement);
    if (!statement || !bindAll(statement, values))
        return false;
    int rc = sqlite3_step(statement);
    while (rc == SQLITE_ROW)
        rc = sqlite3_step(statement);
    return rc == SQLITE_DONE;
}

DatabaseQueue::TextResult DatabaseQueue::Database::queryText(const QString &sql, const std::vector<SqlValue> &values)
{
    sqlite3_stmt *statement = m_queue.statement(sql);
    const StatementUse use(statement);
    if (!statement || !bindAll(statement, values))
        return {};
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_DONE)
        return {true, std::nullopt};
    if (rc != SQLITE_ROW)
        return {};
    if (sqlite3_column_type(statement, 0) == SQLITE_NULL)
        return {true, std::nullopt};
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, 0));
    const int bytes = sqlite3_column_bytes(statement, 0);
    // The text belongs to SQLite and lasts only until the reset, so it is copied into the QString
    // before the guard runs.
    return {true, QString::fromUtf8(text, bytes)};
}

bool DatabaseQueue::Database::canPrepare(const QString &sql)
{
    return m_queue.statement(sql) != nullptr;
}

bool DatabaseQueue::Database::isInTransaction() const
{
    return sqlite3_get_autocommit(m_queue.m_db) == 0;
}

int DatabaseQueue::Database::lastErrorCode() const
{
    // The low byte is the primary code: the extended code 517 becomes 5, SQLITE_BUSY.
    return sqlite3_errcode(m_queue.m_db) & 0xff;
}

QString DatabaseQueue::Database::lastErrorMessage() const
{
    // Read this before running another statement, such as a rollback, which replaces the message.
    return QString::fromUtf8(sqlite3_errmsg(m_queue.m_db));
}
