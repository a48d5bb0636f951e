/*
 * Counts the steps between grapheme boundaries until none is left; the starting position is not
 * counted.
 */
#include "GraphemeCount.h"

#include <QTextBoundaryFinder>

qsizetype graphemeCount(const QString &text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}
