#pragma once

#include <QString>

// Outside text (titles, names, comments, addresses) in the forms that make Qt
// show it as typed wherever Qt would otherwise read markup into it.
namespace PlainText {

// For tool tips, tab tool tips, status tips and item tool tips. Qt guesses
// whether a tip is rich text, and rich text loads images (local files
// included); so every non-empty tip becomes rich text that holds the text
// escaped, its spaces and line breaks kept. Empty stays empty: no tip.
QString toolTip(const QString &text);

// For window titles, in which Qt reads "[*]" as the place of the modified
// mark.
QString windowTitle(const QString &text);

// For buttons, tabs and menu items, in which Qt reads "&" as the mark of a
// shortcut letter.
QString label(const QString &text);

} // namespace PlainText
