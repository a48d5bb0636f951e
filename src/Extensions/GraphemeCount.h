#pragma once

#include <QString>

// The number of user-perceived characters (grapheme clusters) in `text`: an
// emoji with a modifier or a letter with combining marks counts once, however
// many UTF-16 units it takes.
qsizetype graphemeCount(const QString &text);
