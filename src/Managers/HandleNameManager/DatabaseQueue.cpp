/*
 * Runs SQL on one SQLite connection, with each block of statements holding a mutex for its whole
 * length. Opening sets the busy time-out and the log mode; inDatabase then lends the block a
 * Database, whose calls find a kept prepared statement by its SQL text, bind the values, step it
 * and reset it on the way out. The map owns the kept statements, which have to be finalised before
 * the connection closes.
 */
#include "DatabaseQueue.h"

#include <QByteArray>
#include <sqlite3.h>

namespace {

// Leaves a kept statement ready for its next use once a block is done with
// it: no rows pending (so no read transaction stays open) and no bindings.
class StatementUse
{
public:
    explicit StatementUse(sqlite3_stmt *statement) : m_statement(statement) {}
    ~StatementUse()
    {
        if (m_statement) {
            sqlite3_reset(m_statement);
            sqlite3_clear_bindings(m_statement);
        }
    }
    StatementUse(const StatementUse &) = delete;
    StatementUse &operator=(const StatementUse &) = delete;

private:
    sqlite3_stmt *m_statement;
};

// Binds in order and stops at the first failure. SQLite numbers parameters from 1, so values[0]
// goes to the first "?"; std::monostate becomes null.
bool bindAll(sqlite3_stmt *statement, const std::vector<SqlValue> &values)
{
    for (size_t i = 0; i < values.size(); ++i) {
        const int index = int(i) + 1;
        int rc = SQLITE_OK;
        if (const QString *text = std::get_if<QString>(&values[i])) {
            const QByteArray utf8 = text->toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the bytes: utf8 is gone at the end of this
            // branch, before the statement is stepped.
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

// Write-ahead logging where the file allows it; a file that cannot switch
// (not a database, or locked for longer than the busy time-out) keeps the
// mode it has, and its statements report their own errors.
void preferWriteAheadLog(sqlite3 *db)
{
    sqlite3_exec(db, "pragma journal_mode = wal", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "pragma synchronous = normal", nullptr, nullptr, nullptr);
}

} // namespace

void DatabaseQueue::StatementDeleter::operator()(sqlite3_stmt *statement) const
{
    sqlite3_finalize(statement);
}

std::unique_ptr<DatabaseQueue> DatabaseQueue::open(const QString &path, int busyTimeoutMs)
{
    sqlite3 *db = nullptr;
    const QByteArray file = path.toUtf8();
    const int rc = sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite can hand out a connection even when opening fails, and that one still has to be
        // closed; closing null does nothing.
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, busyTimeoutMs);
    preferWriteAheadLog(db);
    return std::unique_ptr<DatabaseQueue>(new DatabaseQueue(db));
}

DatabaseQueue::~DatabaseQueue()
{
    // sqlite3_close refuses a connection with unfinalised statements, and members are destroyed
    // only after this body, so the map is emptied first.
    m_statements.clear();
    sqlite3_close(m_db);
}

void DatabaseQueue::inDatabase(const std::function<void(Database &)> &block)
{
    // The mutex is not recursive: a block that calls inDatabase on the same queue would deadlock.
    const std::lock_guard guard(m_mutex);
    Database database(*this);
    block(database);
}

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
    // Made before the checks, so that a half-bound statement is cleaned up too.
    const StatementUse use(statement);
    if (!statement || !bindAll(statement, values))
        return false;
    // Rows a statement may return are stepped over, as only SQLITE_DONE means that it ran to its
    // end.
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
    // No row is a successful answer without a value, unlike the empty result, whose ok is false.
    if (rc == SQLITE_DONE)
        return {true, std::nullopt};
    if (rc != SQLITE_ROW)
        return {};
    if (sqlite3_column_type(statement, 0) == SQLITE_NULL)
        return {true, std::nullopt};
    // The text is fetched before its length: this call may convert the value, and the byte count
    // must be that of the converted text.
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, 0));
    const int bytes = sqlite3_column_bytes(statement, 0);
    return {true, QString::fromUtf8(text, bytes)};
}

QString DatabaseQueue::Database::lastErrorMessage() const
{
    return QString::fromUtf8(sqlite3_errmsg(m_queue.m_db));
}
