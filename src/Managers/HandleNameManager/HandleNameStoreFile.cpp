#include "HandleNameStoreFile.h"

#include "Infrastructures/FileSetAside.h"

#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>

namespace {

// SQLite's files that belong to a database and go wherever it goes.
const QStringList companionSuffixes = {QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")};

bool isBusy(int code)
{
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

bool isDamaged(int code)
{
    return code == SQLITE_NOTADB || code == SQLITE_CORRUPT;
}

} // namespace

HandleNameStoreFile::Opened HandleNameStoreFile::open(const QString &path, const Layout &layout, BusyTimeouts timeouts)
{
    QString error;
    std::unique_ptr<DatabaseQueue> reader = DatabaseQueue::open(path, DatabaseQueue::OpenMode::readWriteCreate,
                                                                timeouts.readerMs, &error);
    if (!reader)
        return openCopy(path, layout, timeouts, error);
    const Check found = check(*reader, layout);
    if (found.health == Health::usable)
        return openInPlace(path, std::move(reader), layout, timeouts);
    reader->leaveLogOnClose();
    reader.reset();
    if (found.health == Health::unreadable)
        return openCopy(path, layout, timeouts, found.reason);

    const std::optional<QString> kept = FileSetAside::keep(path, QStringLiteral("broken"), companionSuffixes);
    if (!kept) {
        Opened opened;
        opened.problem = found.reason;
        return opened;
    }
    reader = DatabaseQueue::open(path, DatabaseQueue::OpenMode::readWriteCreate, timeouts.readerMs, &error);
    Opened opened;
    if (reader)
        opened = openInPlace(path, std::move(reader), layout, timeouts);
    else
        opened.problem = error;
    opened.keptAsidePath = kept;
    return opened;
}

// Reading the file through (a quick integrity check) and preparing every
// statement of the store tells a damaged file or a foreign table apart from
// one that is only busy or out of reach. Nothing here writes, so a file kept
// aside afterwards is the file as it was found.
HandleNameStoreFile::Check HandleNameStoreFile::check(DatabaseQueue &database, const Layout &layout)
{
    Check found;
    const auto judge = [&found](DatabaseQueue::Database &db) {
        const int code = db.lastErrorCode();
        if (isBusy(code))
            return;
        found.health = isDamaged(code) || code == SQLITE_ERROR ? Health::unusable : Health::unreadable;
        found.reason = db.lastErrorMessage();
    };
    database.inDatabase([&](DatabaseQueue::Database &db) {
        const DatabaseQueue::TextResult integrity = db.queryText(QStringLiteral("pragma quick_check"), {});
        if (!integrity.ok) {
            judge(db);
            return;
        }
        if (integrity.value != QStringLiteral("ok")) {
            found.health = Health::unusable;
            found.reason = integrity.value.value_or(QString());
            return;
        }
        if (!hasTable(db, layout.tableName))
            return;
        for (const QString &sql : layout.statements) {
            if (!db.canPrepare(sql)) {
                judge(db);
                return;
            }
        }
    });
    return found;
}

bool HandleNameStoreFile::hasTable(DatabaseQueue::Database &db, const QString &tableName)
{
    const DatabaseQueue::TextResult table = db.queryText(
        QStringLiteral("select name from sqlite_schema where type = 'table' and name = ?"), {tableName});
    return table.ok && table.value.has_value();
}

HandleNameStoreFile::Opened HandleNameStoreFile::openInPlace(const QString &path, std::unique_ptr<DatabaseQueue> reader,
                                                             const Layout &layout, BusyTimeouts timeouts)
{
    reader->inDatabase([&](DatabaseQueue::Database &db) {
        // Readers then never wait for a writer. A file that cannot switch
        // (read-only, or locked just now) keeps the mode it has.
        db.executeUpdate(QStringLiteral("pragma journal_mode = wal"), {});
        if (!hasTable(db, layout.tableName))
            db.executeUpdate(layout.createTableSql, {});
    });
    Opened opened;
    opened.reader = std::move(reader);
    opened.writer = DatabaseQueue::open(path, DatabaseQueue::OpenMode::readWrite, timeouts.writerMs, &opened.problem);
    if (opened.writer) {
        // A commit survives a crash of the program; the file is synced at
        // checkpoints rather than at every commit.
        opened.writer->inDatabase(
            [](DatabaseQueue::Database &db) { db.executeUpdate(QStringLiteral("pragma synchronous = normal"), {}); });
    }
    return opened;
}

// The file is there but SQLite may not read it where it lies; a private
// copy of the file and its log can be read, and shows what the user had.
HandleNameStoreFile::Opened HandleNameStoreFile::openCopy(const QString &path, const Layout &layout,
                                                          BusyTimeouts timeouts, const QString &reason)
{
    Opened opened;
    opened.problem = reason;
    auto directory = std::make_unique<QTemporaryDir>();
    if (!directory->isValid() || !QFileInfo(path).isFile())
        return opened;
    const QString copy = directory->filePath(QFileInfo(path).fileName());
    const auto copyFile = [](const QString &from, const QString &to) {
        return QFile::copy(from, to) && QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner);
    };
    if (!copyFile(path, copy))
        return opened;
    const QString log = path + QStringLiteral("-wal");
    if (QFileInfo::exists(log) && !copyFile(log, copy + QStringLiteral("-wal")))
        return opened;
    std::unique_ptr<DatabaseQueue> reader = DatabaseQueue::open(copy, DatabaseQueue::OpenMode::readWrite,
                                                                timeouts.readerMs);
    if (!reader || check(*reader, layout).health != Health::usable)
        return opened;
    opened.reader = std::move(reader);
    opened.readerCopy = std::move(directory);
    return opened;
}
