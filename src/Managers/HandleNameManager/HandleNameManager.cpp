#include "HandleNameManager.h"

#include "Extensions/ColorHex.h"
#include "HandleNameStoreFile.h"
#include "Infrastructures/Logger.h"
#include "Infrastructures/LoggerHelper.h"
#include "L10n.h"

#include <QDateTime>
#include <QRegularExpression>

namespace {

// Joined into the SQL text, because SQLite cannot bind a table name as a parameter.
const QString tableName = QStringLiteral("handle_names");
// Anonymous rows live this long after their insertion.
constexpr double obsoleteAnonymousAge = 604800;

// Each told once per run.
const QString keptAsideNotice = QStringLiteral("handle-names-kept-aside");
const QString unreadableNotice = QStringLiteral("handle-names-unreadable");
const QString unsavedNotice = QStringLiteral("handle-names-not-saved");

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

// One statement inserts the pair's row or sets the column of the row that
// is there: two programs on one file cannot both find no row and both
// insert. The columns are named, so a table with columns of its own after
// these still takes the row; `updated` keeps the time of the first insert.
QString upsertSql(const char *column)
{
    return QStringLiteral("    insert into ") + tableName + QStringLiteral("\n    (community_id, user_id, ")
           + QLatin1String(column)
           + QStringLiteral(", anonymous, updated)"
                            "\n    values (?, ?, ?, ?, strftime('%s', 'now'))"
                            "\n    on conflict (community_id, user_id) do update set ")
           + QLatin1String(column) + QStringLiteral(" = excluded.") + QLatin1String(column);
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

// Every statement the store runs: a file on which one of them cannot be
// prepared is no store it can use.
HandleNameStoreFile::Layout layout()
{
    return {tableName,
            createTableSql(),
            {selectSql("handle_name"), selectSql("color"), upsertSql("handle_name"), upsertSql("color"),
             clearValueSql("handle_name"), clearValueSql("color"), deleteEmptyRowSql(), deleteObsoleteSql()}};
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

HandleNameManager::HandleNameManager(const QString &path, int busyTimeoutMs, UserNotices &notices)
    : m_path(path)
    , m_notices(notices)
{
    const std::lock_guard guard(m_mutex);
    HandleNameStoreFile::Opened opened =
        HandleNameStoreFile::open(path, layout(), {readerBusyTimeoutMs, busyTimeoutMs});
    m_readerCopy = std::move(opened.readerCopy);
    m_reader = std::move(opened.reader);
    m_unwritableReason = opened.problem;
    if (opened.writer) {
        m_writer = std::make_unique<DatabaseWriteQueue>(
            std::move(opened.writer), [this](const QString &reason) { reportUnsavedChanges(reason); });
    }
    if (opened.keptAsidePath) {
        LOG_ERROR(QStringLiteral("kept an unusable database as ") + *opened.keptAsidePath);
        m_notices.post(keptAsideNotice, L10n::handleNamesKeptAside(*opened.keptAsidePath));
    }
    if (!m_reader) {
        LOG_ERROR(QStringLiteral("unable to open database: ") + opened.problem);
        m_notices.post(unreadableNotice, L10n::handleNamesUnreadable(path, opened.problem));
    }
    deleteObsoleteAnonymousRows();
}

HandleNameManager::~HandleNameManager()
{
    close();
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
    executeUpdate(upsertSql("handle_name"), {communityId, userId, handleName, anonymousFlag(userId)});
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
    if (ColorHex::isHexText(text))
        executeUpdate(upsertSql("color"), {communityId, userId, text, anonymousFlag(userId)});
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

void HandleNameManager::waitForPendingWrites()
{
    const std::lock_guard guard(m_mutex);
    if (m_writer)
        m_writer->waitForPendingWrites();
}

void HandleNameManager::close()
{
    const std::lock_guard guard(m_mutex);
    if (m_writer) {
        m_writer->close();
        m_writer.reset();
    }
    // The last connection to close removes the write-ahead log.
    m_reader.reset();
    m_readerCopy.reset();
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
    if (!m_reader)
        return {true, std::nullopt};
    DatabaseQueue::TextResult result;
    m_reader->inDatabase([&](DatabaseQueue::Database &db) {
        result = db.queryText(selectSql(column), {communityId, userId});
        if (!result.ok)
            LOG_ERROR(QStringLiteral("failed to execute query: ") + db.lastErrorMessage());
    });
    return result;
}

// Queued for the writing thread. Without one, a store that can still be
// read says changes are not kept (the start-up purge says so at once); one
// that cannot be read said so when it opened.
void HandleNameManager::executeUpdate(const QString &sql, const std::vector<SqlValue> &values)
{
    if (m_writer)
        m_writer->enqueue({sql, values});
    else if (m_reader)
        reportUnsavedChanges(m_unwritableReason);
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

void HandleNameManager::reportUnsavedChanges(const QString &reason)
{
    LOG_ERROR(QStringLiteral("failed to execute update: ") + reason);
    m_notices.post(unsavedNotice, L10n::handleNamesNotSaved(m_path, reason));
}
