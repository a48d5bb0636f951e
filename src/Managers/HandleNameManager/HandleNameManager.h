#pragma once

#include "DatabaseQueue.h"
#include "DatabaseValueCacher.h"
#include "DatabaseWriteQueue.h"
#include "Infrastructures/UserNotices.h"

#include <QColor>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <mutex>
#include <optional>

// Handle names and row colours per broadcaster community and user, kept in
// the SQLite file "HandleNames" of the application directory and answered
// from caches, so drawing the comment table never waits on the database.
//
// Changes go to the cache at once and to the file on a writing thread of
// their own (DatabaseWriteQueue): a caller never waits for the disk or for
// another program's lock on the file. Look-ups of pairs not cached yet read
// the file with a short busy time-out.
//
// What goes wrong with the file is told to the user once per run through
// UserNotices, and the store goes on from its caches:
// - a file that is no usable store is kept beside it under a new name and a
//   new store is made (HandleNameStoreFile);
// - a file that cannot be opened at all: names stored before do not show;
// - changes that cannot be written (read-only, disk full, locked for longer
//   than the busy time-out) last until the program quits.
//
// close() at quit writes what is pending and folds the write-ahead log back
// into the file, so the file alone holds every row.
class HandleNameManager
{
public:
    static constexpr int defaultBusyTimeoutMs = 2000;
    // How long a look-up on the window's thread waits for another program's
    // lock before it answers from nothing.
    static constexpr int readerBusyTimeoutMs = 100;

    // The application's store, opened on first use.
    static HandleNameManager &shared();
    static QString databasePath();

    // A store on the database file at `path` (tests use their own file);
    // `busyTimeoutMs` is how long the writing thread waits for a lock.
    explicit HandleNameManager(const QString &path, int busyTimeoutMs = defaultBusyTimeoutMs,
                               UserNotices &notices = UserNotices::shared());
    // Closes.
    ~HandleNameManager();

    HandleNameManager(const HandleNameManager &) = delete;
    HandleNameManager &operator=(const HandleNameManager &) = delete;

    void setHandleName(const QString &handleName, const QString &userId, const QString &communityId);
    void removeHandleName(const QString &userId, const QString &communityId);
    std::optional<QString> handleName(const QString &userId, const QString &communityId);

    void setColor(const QColor &color, const QString &userId, const QString &communityId);
    void removeColor(const QString &userId, const QString &communityId);
    std::optional<QColor> color(const QString &userId, const QString &communityId);

    // Blocks until the changes made so far are in the file (or could not be).
    void waitForPendingWrites();
    // At quit: writes what is pending without waiting for another program's
    // lock, folds the write-ahead log into the file and closes it. Later
    // changes stay in the caches.
    void close();

    // A user id made only of decimal digits is a registered one.
    static bool isAnonymous(const QString &userId);

private:
    template<typename Value, typename Convert>
    std::optional<Value> lookUp(DatabaseValueCacher<Value> &cacher, const char *column, const QString &userId,
                                const QString &communityId, Convert convert);
    template<typename Value>
    void removeValue(DatabaseValueCacher<Value> &cacher, const char *column, const QString &userId,
                     const QString &communityId);
    // The column value of the pair's row; not ok when the query failed.
    DatabaseQueue::TextResult selectValue(const char *column, const QString &userId, const QString &communityId);
    void executeUpdate(const QString &sql, const std::vector<SqlValue> &values);
    void clearValue(const char *column, const QString &userId, const QString &communityId);
    void deleteRowIfEmpty(const QString &userId, const QString &communityId);
    void deleteObsoleteAnonymousRows();
    // Any thread, the manager's lock held or not.
    void reportUnsavedChanges(const QString &reason);

    const QString m_path;
    UserNotices &m_notices;
    std::recursive_mutex m_mutex;
    // Why changes cannot be written, when there is no writing thread.
    QString m_unwritableReason;
    // Outlives the reader that reads the copy it holds.
    std::unique_ptr<QTemporaryDir> m_readerCopy;
    std::unique_ptr<DatabaseQueue> m_reader;
    std::unique_ptr<DatabaseWriteQueue> m_writer;
    DatabaseValueCacher<QString> m_handleNameCacher;
    DatabaseValueCacher<QColor> m_colorCacher;
};
