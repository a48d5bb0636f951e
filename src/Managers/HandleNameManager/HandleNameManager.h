#pragma once

#include "DatabaseQueue.h"
#include "DatabaseValueCacher.h"

#include <QColor>
#include <QString>
#include <memory>
#include <mutex>
#include <optional>

// Handle names and row colours per broadcaster community and user, kept in
// the SQLite file "HandleNames" of the application directory and answered
// from caches, so drawing the comment table never waits on the database.
//
// When the file cannot be opened or a statement fails, the store goes on
// from its caches for the rest of the run and logs the failure.
class HandleNameManager
{
public:
    static constexpr int defaultBusyTimeoutMs = 2000;

    // The application's store, opened on first use.
    static HandleNameManager &shared();
    static QString databasePath();

    // A store on the database file at `path` (tests use their own file).
    explicit HandleNameManager(const QString &path, int busyTimeoutMs = defaultBusyTimeoutMs);

    HandleNameManager(const HandleNameManager &) = delete;
    HandleNameManager &operator=(const HandleNameManager &) = delete;

    void setHandleName(const QString &handleName, const QString &userId, const QString &communityId);
    void removeHandleName(const QString &userId, const QString &communityId);
    std::optional<QString> handleName(const QString &userId, const QString &communityId);

    void setColor(const QColor &color, const QString &userId, const QString &communityId);
    void removeColor(const QString &userId, const QString &communityId);
    std::optional<QColor> color(const QString &userId, const QString &communityId);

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
    void storeValue(const char *column, const QString &value, const QString &userId, const QString &communityId,
                    const QString &insertSql, const std::vector<SqlValue> &insertValues);
    void clearValue(const char *column, const QString &userId, const QString &communityId);
    void deleteRowIfEmpty(const QString &userId, const QString &communityId);
    void deleteObsoleteAnonymousRows();

    std::recursive_mutex m_mutex;
    std::unique_ptr<DatabaseQueue> m_databaseQueue;
    DatabaseValueCacher<QString> m_handleNameCacher;
    DatabaseValueCacher<QColor> m_colorCacher;
};
