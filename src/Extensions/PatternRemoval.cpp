/*
 * Removes a pattern's matches from a copy, so the caller's text stays as it was.
 */
#include "PatternRemoval.h"

#include <QRegularExpression>

namespace PatternRemoval {

QString removingMatches(const QString &text, const QRegularExpression &pattern)
{
    if (!pattern.isValid())
        return text;
    QString result = text;
    result.remove(pattern);
    return result;
}

} // namespace PatternRemoval
