#pragma once

#include <QHashFunctions>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// A value bound to a statement parameter.
using SqlValue = std::variant<std::monostate, QString, qint64, double>;

// One SQLite connection behind a serial queue: each block runs synchronously
// on the calling thread, one block at a time. Statements only ever take
// caller values as bound parameters.
//
// The connection writes ahead to a log (WAL) and syncs the file at
// checkpoints rather than at every commit: a committed change survives a
// crash of the application, and readers never wait for a writer. Statements
// are prepared once per connection and kept.
class DatabaseQueue
{
public:
    // Result of a query for one text column of the first row.
    struct TextResult {
        bool ok = false;
        // Absent for no row or a null value.
        std::optional<QString> value;
    };

    // The statements a block can run on the connection.
    class Database
    {
    public:
        // Runs a changing statement; false on failure (see lastErrorMessage()).
        bool executeUpdate(const QString &sql, const std::vector<SqlValue> &values);
        TextResult queryText(const QString &sql, const std::vector<SqlValue> &values);
        QString lastErrorMessage() const;

    private:
        friend class DatabaseQueue;
        explicit Database(DatabaseQueue &queue) : m_queue(queue) {}
        DatabaseQueue &m_queue;
    };

    // Opens (creating when missing) the file at `path`; null when SQLite
    // cannot open it. A busy database is retried for up to `busyTimeoutMs`.
    static std::unique_ptr<DatabaseQueue> open(const QString &path, int busyTimeoutMs);
    ~DatabaseQueue();

    DatabaseQueue(const DatabaseQueue &) = delete;
    DatabaseQueue &operator=(const DatabaseQueue &) = delete;

    void inDatabase(const std::function<void(Database &)> &block);

private:
    struct StatementDeleter {
        void operator()(sqlite3_stmt *statement) const;
    };
    using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

    explicit DatabaseQueue(sqlite3 *db) : m_db(db) {}

    // The statement for `sql`, prepared on first use; null when it cannot be
    // prepared (it is tried again next time).
    sqlite3_stmt *statement(const QString &sql);

    std::mutex m_mutex;
    sqlite3 *m_db;
    // Finalised before the connection closes.
    std::unordered_map<QString, Statement> m_statements;
};
