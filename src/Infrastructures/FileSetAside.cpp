/*
 * Finds an unused name beside a file and renames the file and its companions to it. A candidate
 * counts as free only if the companions' new names are free too, so the group keeps one common
 * stem.
 */
#include "FileSetAside.h"

#include <QFile>

namespace {

// Enough for the same broken file met again and again within one second.
constexpr int maximumTries = 100;

bool isFree(const QString &path, const QStringList &companionSuffixes)
{
    if (QFile::exists(path))
        return false;
    for (const QString &suffix : companionSuffixes) {
        if (QFile::exists(path + suffix))
            return false;
    }
    return true;
}

} // namespace

namespace FileSetAside {

std::optional<QString> keep(const QString &path, const QString &mark, const QStringList &companionSuffixes,
                            const QDateTime &now)
{
    const QString base =
        path + QLatin1Char('.') + mark + QLatin1Char('-') + now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int attempt = 1; attempt <= maximumTries; ++attempt) {
        // The first try has no number: if "x.broken-20250131-142501" is taken, the next is
        // "x.broken-20250131-142501-2".
        const QString kept = attempt == 1 ? base : base + QLatin1Char('-') + QString::number(attempt);
        if (!isFree(kept, companionSuffixes))
            continue;
        // QFile::rename never replaces an existing file.
        if (!QFile::rename(path, kept))
            return std::nullopt;
        // Companions follow only after the main file has moved, so a refused rename leaves the
        // whole group in place.
        for (const QString &suffix : companionSuffixes) {
            if (QFile::exists(path + suffix))
                QFile::rename(path + suffix, kept + suffix);
        }
        return kept;
    }
    return std::nullopt;
}

} // namespace FileSetAside
