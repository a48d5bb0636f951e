#pragma once

#include <QString>
#include <QStringList>

// Outside text (titles, names, comments, addresses) in the forms that make Qt
// show it as typed wherever Qt would otherwise read markup into it, cut to a
// length that a tip, a title or a one-line label can lay out at once.
//
// The whole text stays where a person reads or copies it at length (comment
// rows, the user window's table); these forms are only for the places that
// name it in passing.
namespace PlainText {

// The most UTF-16 units of outside text one of the forms below holds, its
// closing "…" included. A title of hundreds of thousands of characters
// otherwise takes seconds to lay out at every hover.
inline constexpr qsizetype maximumLength = 1000;

// `text` when it fits in `maximum` units; otherwise as much of it as fits
// before a "…", cut between two characters (never inside a surrogate pair or
// a character with its combining marks).
QString capped(const QString &text, qsizetype maximum = maximumLength);

// `text` capped, its line breaks (CR, LF, U+2028, U+2029) each shown as a
// space: for labels of one line.
QString oneLine(const QString &text);

// Our own text `pattern` with its %1, %2, ... replaced by the outside parts
// in one pass (a "%1" inside a part stays as typed). Each non-empty part is
// shown on one line and wrapped in a bidirectional isolate (U+2068 ...
// U+2069) whose isolates inside are balanced, so that no direction mark in a
// part (a U+202E in a handle name) reverses the rest of our text. The parts
// share the length that is left of maximumLength once the pattern is
// counted: a short part stays whole beside a long one.
QString composed(const QString &pattern, const QStringList &parts);

// For tool tips, tab tool tips, status tips and item tool tips. Qt guesses
// whether a tip is rich text, and rich text loads images (local files
// included); so every non-empty tip becomes rich text that holds the text
// capped and escaped, its spaces and line breaks kept. Empty stays empty: no
// tip.
QString toolTip(const QString &text);

// For window titles, capped, in which Qt reads "[*]" as the place of the
// modified mark.
QString windowTitle(const QString &text);

// For buttons, tabs and menu items: one line, and "&" kept from being read
// as the mark of a shortcut letter.
QString label(const QString &text);

} // namespace PlainText
