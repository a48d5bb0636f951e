/*
 * Builds the attributes of comment text from the application's current font and palette, and tells
 * dark from light by comparing two palette colours.
 */
#include "UIHelper.h"

#include "Extensions/ColorHex.h"

#include <QGuiApplication>

namespace UIHelper {

QFont systemFont(double pointSize, bool bold)
{
    QFont font = QGuiApplication::font();
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    return font;
}

TextAttributes commentAttributes(bool bold, bool emphasised, double fontSize)
{
    const QPalette palette = QGuiApplication::palette();
    QColor foreground = palette.color(QPalette::Text);
    if (emphasised)
        foreground = ColorHex::colorFromHex(isDarkMode(palette) ? QStringLiteral("#FF8170") : QStringLiteral("#D22E1B"));
    return {systemFont(fontSize, bold), foreground, QTextOption()};
}

bool isDarkMode(const QPalette &palette)
{
    // Comparing the two colours needs no fixed threshold: a window at 0.2 with text at 0.9 is
    // dark, and equal lightness counts as light.
    return palette.color(QPalette::Window).lightnessF() < palette.color(QPalette::WindowText).lightnessF();
}

bool isDarkMode()
{
    return isDarkMode(QGuiApplication::palette());
}

} // namespace UIHelper
