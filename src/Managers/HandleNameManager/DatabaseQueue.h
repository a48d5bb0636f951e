#pragma once

#include <QHashFunctions>
#include <QString>
#include <atomic>
#include <chrono>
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
// caller values as bound parameters, and are prepared once per connection
// and kept.
//
// While another connection holds the lock a statement needs, the statement
// waits up to the connection's busy time-out, or not at all once
// stopWaitingForLocks() was called (a program that is quitting waits for no
// one).
class DatabaseQueue
{
public:
    enum class OpenMode {
        // The file is made when missing.
        readWriteCreate,
        readWrite,
    };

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
        // Whether the statement can be prepared on this file (its tables and
        // columns exist); false with the reason in lastErrorMessage().
        bool canPrepare(const QString &sql);
        // A transaction is open (one that failed may have ended it already).
        bool isInTransaction() const;
        // The primary SQLite result code of the last failure (SQLITE_BUSY, ...).
        int lastErrorCode() const;
        QString lastErrorMessage() const;

    private:
        friend class DatabaseQueue;
        explicit Database(DatabaseQueue &queue) : m_queue(queue) {}
        DatabaseQueue &m_queue;
    };

    // Opens the file at `path`; null when SQLite cannot, with its reason in
    // `error`. A file the process may not write opens read-only.
    static std::unique_ptr<DatabaseQueue> open(const QString &path, OpenMode mode, int busyTimeoutMs,
                                               QString *error = nullptr);
    ~DatabaseQueue();

    DatabaseQueue(const DatabaseQueue &) = delete;
    DatabaseQueue &operator=(const DatabaseQueue &) = delete;

    void inDatabase(const std::function<void(Database &)> &block);

    // From now on a statement that meets another connection's lock fails at
    // once. Any thread, also while a block waits.
    void stopWaitingForLocks();

    // Closing leaves the file and its write-ahead log as they are, instead
    // of folding the log into the file (for a file that is kept as found).
    void leaveLogOnClose();

private:
    struct StatementDeleter {
        void operator()(sqlite3_stmt *statement) const;
    };
    using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

    DatabaseQueue(sqlite3 *db, int busyTimeoutMs);

    // The statement for `sql`, prepared on first use; null when it cannot be
    // prepared (it is tried again next time).
    sqlite3_stmt *statement(const QString &sql);
    static int waitWhileBusy(void *queue, int attempt);

    std::mutex m_mutex;
    sqlite3 *m_db;
    const std::chrono::milliseconds m_busyTimeout;
    std::atomic<bool> m_stopWaiting = false;
    // When the current wait for a lock began; only touched inside SQLite's
    // calls, which the connection's own mutex serialises.
    std::chrono::steady_clock::time_point m_busySince;
    // Finalised before the connection closes.
    std::unordered_map<QString, Statement> m_statements;
};
