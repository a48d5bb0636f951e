#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

struct sqlite3;

// A value bound to a statement parameter.
using SqlValue = std::variant<std::monostate, QString, qint64, double>;

// One SQLite connection behind a serial queue: each block runs synchronously
// on the calling thread, one block at a time. Statements only ever take
// caller values as bound parameters.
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
        explicit Database(sqlite3 *db) : m_db(db) {}
        sqlite3 *m_db;
    };

    // Opens (creating when missing) the file at `path`; null when SQLite
    // cannot open it. A busy database is retried for up to `busyTimeoutMs`.
    static std::unique_ptr<DatabaseQueue> open(const QString &path, int busyTimeoutMs);
    ~DatabaseQueue();

    DatabaseQueue(const DatabaseQueue &) = delete;
    DatabaseQueue &operator=(const DatabaseQueue &) = delete;

    void inDatabase(const std::function<void(Database &)> &block);

private:
    explicit DatabaseQueue(sqlite3 *db) : m_db(db) {}

    std::mutex m_mutex;
    sqlite3 *m_db;
};
