#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QTextOption>

// Text attributes and the appearance, as the comment tables draw them.
namespace UIHelper {

struct TextAttributes
{
    QFont font;
    QColor foregroundColor;
    QTextOption paragraphStyle;
};

// The application's font at `pointSize`, bold or regular.
QFont systemFont(double pointSize, bool bold = false);

// The attributes of a comment's text. An emphasised comment is red, a shade
// for each appearance, asked of the application on every call; any other is
// in the palette's text colour.
TextAttributes commentAttributes(bool bold, bool emphasised, double fontSize);

// Dark when the palette's window is darker than the text on it.
bool isDarkMode(const QPalette &palette);
// The application's appearance now.
bool isDarkMode();

} // namespace UIHelper
