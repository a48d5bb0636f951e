#include "DatabaseQueue.h"

#include <QByteArray>
#include <sqlite3.h>

namespace {

struct StatementDeleter {
    void operator()(sqlite3_stmt *statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

Statement prepare(sqlite3 *db, const QString &sql)
{
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return nullptr;
    }
    return Statement(statement);
}

bool bindAll(sqlite3_stmt *statement, const std::vector<SqlValue> &values)
{
    for (size_t i = 0; i < values.size(); ++i) {
        const int index = int(i) + 1;
        int rc = SQLITE_OK;
        if (const QString *text = std::get_if<QString>(&values[i])) {
            const QByteArray utf8 = text->toUtf8();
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

} // namespace

std::unique_ptr<DatabaseQueue> DatabaseQueue::open(const QString &path, int busyTimeoutMs)
{
    sqlite3 *db = nullptr;
    const QByteArray file = path.toUtf8();
    const int rc = sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, busyTimeoutMs);
    return std::unique_ptr<DatabaseQueue>(new DatabaseQueue(db));
}

DatabaseQueue::~DatabaseQueue()
{
    sqlite3_close(m_db);
}

void DatabaseQueue::inDatabase(const std::function<void(Database &)> &block)
{
    const std::lock_guard guard(m_mutex);
    Database database(m_db);
    block(database);
}

bool DatabaseQueue::Database::executeUpdate(const QString &sql, const std::vector<SqlValue> &values)
{
    const Statement statement = prepare(m_db, sql);
    if (!statement || !bindAll(statement.get(), values))
        return false;
    int rc = sqlite3_step(statement.get());
    while (rc == SQLITE_ROW)
        rc = sqlite3_step(statement.get());
    return rc == SQLITE_DONE;
}

DatabaseQueue::TextResult DatabaseQueue::Database::queryText(const QString &sql, const std::vector<SqlValue> &values)
{
    const Statement statement = prepare(m_db, sql);
    if (!statement || !bindAll(statement.get(), values))
        return {};
    const int rc = sqlite3_step(statement.get());
    if (rc == SQLITE_DONE)
        return {true, std::nullopt};
    if (rc != SQLITE_ROW)
        return {};
    if (sqlite3_column_type(statement.get(), 0) == SQLITE_NULL)
        return {true, std::nullopt};
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement.get(), 0));
    const int bytes = sqlite3_column_bytes(statement.get(), 0);
    return {true, QString::fromUtf8(text, bytes)};
}

QString DatabaseQueue::Database::lastErrorMessage() const
{
    return QString::fromUtf8(sqlite3_errmsg(m_db));
}
