#pragma once

#include <QString>

class QRegularExpression;

// A text with every match of a fixed pattern taken out, over the whole text.
// A pattern that does not compile takes nothing out.
namespace PatternRemoval {

QString removingMatches(const QString &text, const QRegularExpression &pattern);

} // namespace PatternRemoval
