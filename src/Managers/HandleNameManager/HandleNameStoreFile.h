#pragma once

#include "DatabaseQueue.h"

#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <optional>
#include <vector>

// Opens the handle-name store's SQLite file the way the store can use it,
// or finds out why it cannot:
// - a file that is no store it can use (not a database, a damaged one, a
//   table it has no statements for) is kept beside it under a new name
//   (FileSetAside) and a new store takes its place;
// - a file it may read but not change is read where it lies; when SQLite
//   cannot even read it there (a read-only folder without the shared-memory
//   file a write-ahead log needs), a private copy is read instead, so the
//   names the user had still show;
// - a file locked by another program is used as it is: nothing is judged
//   broken for being busy.
// A file that could not be opened is never moved or written over.
class HandleNameStoreFile
{
public:
    // What the store needs of the file: its table and the statements it runs.
    struct Layout {
        QString tableName;
        QString createTableSql;
        std::vector<QString> statements;
    };

    // Busy time-outs of the two connections: look-ups run on the window's
    // thread and must not stall it; writes run on their own thread.
    struct BusyTimeouts {
        int readerMs;
        int writerMs;
    };

    struct Opened {
        // Look-ups; null when the file cannot be read at all.
        std::unique_ptr<DatabaseQueue> reader;
        // Changes; null when they cannot be made (see `problem`).
        std::unique_ptr<DatabaseQueue> writer;
        // Holds the copy `reader` reads, when it reads one.
        std::unique_ptr<QTemporaryDir> readerCopy;
        // Where an unusable file was kept.
        std::optional<QString> keptAsidePath;
        // SQLite's reason when `reader` or `writer` is missing.
        QString problem;
    };

    static Opened open(const QString &path, const Layout &layout, BusyTimeouts timeouts);

private:
    enum class Health {
        usable,
        // Cannot be used whatever the process may do: keep it aside.
        unusable,
        // SQLite may not read it here (permissions, a missing shared-memory file).
        unreadable,
    };

    struct Check {
        Health health = Health::usable;
        QString reason;
    };

    static Check check(DatabaseQueue &database, const Layout &layout);
    static bool hasTable(DatabaseQueue::Database &db, const QString &tableName);
    static Opened openInPlace(const QString &path, std::unique_ptr<DatabaseQueue> reader, const Layout &layout,
                              BusyTimeouts timeouts);
    static Opened openCopy(const QString &path, const Layout &layout, BusyTimeouts timeouts, const QString &reason);
};
