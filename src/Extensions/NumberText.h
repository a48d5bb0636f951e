#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

namespace NumberText {

// The whole text read as a signed 64-bit decimal integer: an optional "+" or
// "-", then ASCII digits, nothing else (no blanks, no line break at the end);
// nothing when the text is anything else or the value does not fit.
std::optional<qint64> decimalInteger(const QString &text);

// One or more ASCII digits and nothing else.
bool isDigits(const QString &text);

// A signed 64-bit decimal integer (see decimalInteger) written with ","
// between groups of three digits; any other text, or a value that does not
// fit, gives the empty text. Independent of the locale.
QString numberStringWithSeparator(const QString &text);

// A size as the logs write it: "2048 bytes".
QString byteCountText(qsizetype count);

} // namespace NumberText
