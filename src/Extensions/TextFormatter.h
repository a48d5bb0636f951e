#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <variant>

// printf-style formatting of translated texts, ours rather than the C
// library's: a translation whose conversions do not match its arguments can
// show a wrong text but never reads past the arguments given.
//
// Understood: "%%"; "%d", "%i", "%u" (with the length modifiers h, hh, l, ll,
// q, z, t, j) for integers; "%@" and "%s" for texts; each optionally
// positional ("%2$d"). A conversion without an argument, and any other
// conversion, stays in the text as written. An integer conversion given a
// text shows the text; a text conversion given an integer shows its digits.
namespace TextFormatter {

using Argument = std::variant<int64_t, QString>;

QString format(QStringView format, const QList<Argument> &arguments = {});

} // namespace TextFormatter
