#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

// Moves a file the program cannot use out of its way, under a new name
// beside it, so that a fresh one can take its place and nothing the user
// had is lost: "HandleNames" kept with the mark "broken" becomes
// "HandleNames.broken-20250131-142501" (with "-2", "-3", ... when that name
// is taken). No file is ever written over.
namespace FileSetAside {

// Renames `path` to `path` + "." + `mark` + "-<date>", then each companion `path + suffix` that exists to the
// new name + suffix (SQLite's "-wal" belongs to its database). The new name
// of `path`, or none when it could not be renamed (nothing was moved then).
std::optional<QString> keep(const QString &path, const QString &mark, const QStringList &companionSuffixes = {},
                            const QDateTime &now = QDateTime::currentDateTime());

} // namespace FileSetAside
