/*
 * Stores a handle name and a colour per community and user in one SQLite table, with a memory
 * cache for each of the two. Setters write the row and then the cache; getters ask the cache first
 * and query the database only for a pair it does not know. The public setters, removers and
 * getters hold one mutex from start to end, so a select and the write that depends on it are not
 * split by another call on the same store. Construction creates the table and drops old anonymous
 * rows before the first look-up.
 */
#include "HandleNameManager.h"

#include "Extensions/ColorHex.h"
#include "Infrastructures/Logger.h"
#include "Infrastructures/LoggerHelper.h"

#include <QDateTime>
#include <QRegularExpression>

namespace {

// Joined into the SQL text, because SQLite cannot bind a table name as a parameter.
const QString tableName = QStringLiteral("handle_names");
// Anonymous rows live this long after their insertion.
constexpr double obsoleteAnonymousAge = 604800;

// The primary key allows one row per pair, so a select by pair finds at most one. The column order
// matters: the inserts below name no columns and rely on it.
QString createTableSql()
{
    return QStringLiteral("    create table if not exists ") + tableName
           + QStringLiteral("\n    (community_id text, user_id text, handle_name text, anonymous integer,"
                            "\n    color text, updated integer,"
                            "\n    reserved1 text, reserved2 text, reserved3 text,"
                            "\n    primary key (community_id, user_id))");
}

QString deleteObsoleteSql()
{
    return QStringLiteral("    delete from ") + tableName + QStringLiteral("\n    where updated < ? and anonymous = 1");
}

// A column name cannot be bound, so it is joined into the text and has to be a fixed name, not
// user input. Each column gives its own text and thus its own kept statement.
QString selectSql(const char *column)
{
    return QStringLiteral("    select ") + QLatin1String(column) + QStringLiteral(" from ") + tableName
           + QStringLiteral("\n    where community_id = ? and user_id = ?");
}

// Takes the new value first, then community and user. The updated column is left alone, so
// changing an anonymous row does not lengthen its life.
QString updateSql(const char *column)
{
    return QStringLiteral("    update ") + tableName + QStringLiteral(" set ") + QLatin1String(column)
           + QStringLiteral(" = ?\n    where community_id = ? and user_id = ?");
}

// The parameters fill community_id, user_id, handle_name and anonymous; color starts as null.
// strftime gives text, which the integer column stores as a number, so the later age comparison is
// numeric.
QString insertHandleNameSql()
{
    return QStringLiteral("    insert into ") + tableName
           + QStringLiteral("\n    values (?, ?, ?, ?, null, strftime('%s', 'now'), null, null, null)");
}

// Here handle_name is the null one, so the parameters are community, user, anonymous flag and
// colour text, in that order.
QString insertColorSql()
{
    return QStringLiteral("    insert into ") + tableName
           + QStringLiteral("\n    values (?, ?, null, ?, ?, strftime('%s', 'now'), null, null, null)");
}

QString clearValueSql(const char *column)
{
    return QStringLiteral("    update ") + tableName + QStringLiteral("\n    set ") + QLatin1String(column)
           + QStringLiteral(" = null\n    where community_id = ? and user_id = ?");
}

// Both values must be null: removing the handle name of a row that still has a colour keeps the
// row.
QString deleteEmptyRowSql()
{
    return QStringLiteral("    delete from ") + tableName
           + QStringLiteral("\n    where community_id = ? and user_id = ? and\n    handle_name is null and color is null");
}

qint64 anonymousFlag(const QString &userId)
{
    return HandleNameManager::isAnonymous(userId) ? 1 : 0;
}

} // namespace

// The static is initialised once, even when several threads call this first, and the instance is
// never deleted. The directory is made before opening, since SQLite creates a missing file but not
// its directory.
HandleNameManager &HandleNameManager::shared()
{
    static HandleNameManager *instance = [] {
        LoggerHelper::createApplicationDirectoryIfNotExists();
        return new HandleNameManager(databasePath());
    }();
    return *instance;
}

QString HandleNameManager::databasePath()
{
    return LoggerHelper::applicationDirectoryPath() + QStringLiteral("/HandleNames");
}

HandleNameManager::HandleNameManager(const QString &path, int busyTimeoutMs)
{
    const std::lock_guard guard(m_mutex);
    // On failure the pointer stays null; selectValue and executeUpdate check for that, so the
    // caches go on working alone.
    m_databaseQueue = DatabaseQueue::open(path, busyTimeoutMs);
    if (!m_databaseQueue) {
        LOG_ERROR("unable to open database");
        return;
    }
    executeUpdate(createTableSql(), {});
    deleteObsoleteAnonymousRows();
}

// The whole id must be one or more digits: "12345" is not anonymous, while "a123" and an empty id
// are. With the Unicode option, digits of other scripts match too.
bool HandleNameManager::isAnonymous(const QString &userId)
{
    static const QRegularExpression digits(QRegularExpression::anchoredPattern(QStringLiteral("\\d+")),
                                           QRegularExpression::UseUnicodePropertiesOption);
    return !digits.isValid() || !digits.match(userId).hasMatch();
}

void HandleNameManager::setHandleName(const QString &handleName, const QString &userId, const QString &communityId)
{
    const std::lock_guard guard(m_mutex);
    // The insert text and its values are used only when the pair has no row yet; their order has
    // to follow the question marks of insertHandleNameSql.
    storeValue("handle_name", handleName, userId, communityId, insertHandleNameSql(),
               {communityId, userId, handleName, anonymousFlag(userId)});
    m_handleNameCacher.update(handleName, userId, communityId);
}

void HandleNameManager::removeHandleName(const QString &userId, const QString &communityId)
{
    const std::lock_guard guard(m_mutex);
    removeValue(m_handleNameCacher, "handle_name", userId, communityId);
}

std::optional<QString> HandleNameManager::handleName(const QString &userId, const QString &communityId)
{
    const std::lock_guard guard(m_mutex);
    return lookUp(m_handleNameCacher, "handle_name", userId, communityId,
                  [](const QString &text) { return std::optional<QString>(text); });
}

void HandleNameManager::setColor(const QColor &color, const QString &userId, const QString &communityId)
{
    const std::lock_guard guard(m_mutex);
    const QString text = ColorHex::hexString(color);
    // Only text that color() can read back is written; the cache takes the colour in either case.
    if (ColorHex::isHexText(text)) {
        storeValue("color", text, userId, communityId, insertColorSql(),
                   {communityId, userId, anonymousFlag(userId), text});
    }
    m_colorCacher.update(color, userId, communityId);
}

void HandleNameManager::removeColor(const QString &userId, const QString &communityId)
{
    const std::lock_guard guard(m_mutex);
    removeValue(m_colorCacher, "color", userId, communityId);
}

std::optional<QColor> HandleNameManager::color(const QString &userId, const QString &communityId)
{
    const std::lock_guard guard(m_mutex);
    // A stored text that is not colour text (written by other means) is no colour.
    return lookUp(m_colorCacher, "color", userId, communityId, [](const QString &text) {
        return ColorHex::isHexText(text) ? std::optional<QColor>(ColorHex::colorFromHex(text)) : std::nullopt;
    });
}

// The cached answer, else the database's, which is then cached (absence
// too). A failed query is not an answer: it is not cached, so the next
// look-up asks again.
template<typename Value, typename Convert>
std::optional<Value> HandleNameManager::lookUp(DatabaseValueCacher<Value> &cacher, const char *column,
                                               const QString &userId, const QString &communityId, Convert convert)
{
    // A cached absence counts as an answer too, so a user without a value costs one query and not
    // one per look-up.
    const auto status = cacher.cachedValue(userId, communityId);
    if (status.isCached())
        return status.value();
    const DatabaseQueue::TextResult result = selectValue(column, userId, communityId);
    if (!result.ok)
        return std::nullopt;
    // The conversion may also give no value, as for a text that is not colour text; that absence
    // is cached like a missing row.
    const std::optional<Value> value = result.value ? convert(*result.value) : std::nullopt;
    cacher.update(value, userId, communityId);
    return value;
}

template<typename Value>
void HandleNameManager::removeValue(DatabaseValueCacher<Value> &cacher, const char *column, const QString &userId,
                                    const QString &communityId)
{
    // The column is cleared first, because the delete that follows only matches a row whose two
    // values are both null.
    clearValue(column, userId, communityId);
    deleteRowIfEmpty(userId, communityId);
    cacher.update(std::nullopt, userId, communityId);
}

DatabaseQueue::TextResult HandleNameManager::selectValue(const char *column, const QString &userId,
                                                         const QString &communityId)
{
    // Without a database nothing can ever be found, and saying so is final.
    if (!m_databaseQueue)
        return {true, std::nullopt};
    DatabaseQueue::TextResult result;
    // inDatabase runs the block before it returns, so the block can fill the local result by
    // reference.
    m_databaseQueue->inDatabase([&](DatabaseQueue::Database &db) {
        result = db.queryText(selectSql(column), {communityId, userId});
        if (!result.ok)
            LOG_ERROR(QStringLiteral("failed to execute query: ") + db.lastErrorMessage());
    });
    return result;
}

void HandleNameManager::executeUpdate(const QString &sql, const std::vector<SqlValue> &values)
{
    if (!m_databaseQueue)
        return;
    // The error message is read inside the block, before another block can use the connection and
    // replace it.
    m_databaseQueue->inDatabase([&](DatabaseQueue::Database &db) {
        if (!db.executeUpdate(sql, values))
            LOG_ERROR(QStringLiteral("failed to execute update: ") + db.lastErrorMessage());
    });
}

// Updates the pair's row when there is one, else inserts it. When the
// database cannot tell whether the row exists, nothing is written: an
// insert over an existing row would only fail again.
void HandleNameManager::storeValue(const char *column, const QString &value, const QString &userId,
                                   const QString &communityId, const QString &insertSql,
                                   const std::vector<SqlValue> &insertValues)
{
    // Selects user_id because it cannot be null in a row matched by it. Asking for the handle name
    // would make a row that holds only a colour look missing, and the insert would then break the
    // primary key.
    const DatabaseQueue::TextResult existing = selectValue("user_id", userId, communityId);
    if (!existing.ok)
        return;
    if (existing.value)
        executeUpdate(updateSql(column), {value, communityId, userId});
    else
        executeUpdate(insertSql, insertValues);
}

void HandleNameManager::clearValue(const char *column, const QString &userId, const QString &communityId)
{
    executeUpdate(clearValueSql(column), {communityId, userId});
}

void HandleNameManager::deleteRowIfEmpty(const QString &userId, const QString &communityId)
{
    executeUpdate(deleteEmptyRowSql(), {communityId, userId});
}

void HandleNameManager::deleteObsoleteAnonymousRows()
{
    // Seconds, like the stored times. If now were 1000000, the limit would be 395200: an anonymous
    // row of 395199 goes, one of 395200 stays.
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    executeUpdate(deleteObsoleteSql(), {now - obsoleteAnonymousAge});
}
