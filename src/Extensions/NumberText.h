#pragma once

#include <QString>

namespace NumberText {

// A signed 64-bit decimal integer ("+" or "-" and ASCII digits, nothing else)
// written with "," between groups of three digits; any other text, or a value
// that does not fit, gives the empty text. Independent of the locale.
QString numberStringWithSeparator(const QString &text);

// A size as the logs write it: "2048 bytes".
QString byteCountText(qsizetype count);

} // namespace NumberText
