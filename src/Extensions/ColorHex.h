#pragma once

#include <QColor>
#include <QString>

// Colours as the text "#RRGGBB" or "#RRGGBBAA": upper-case hexadecimal, alpha
// last. QColor's own hex form puts alpha first, so both directions are ours.
namespace ColorHex {

// "#RRGGBB" when opaque, else "#RRGGBBAA"; "#FFFFFF" for a colour with no
// sRGB form (an invalid colour).
QString hexString(const QColor &color);

// The colour of "#" and six or eight hexadecimal digits (either case).
// Anything else is a programming fault and stops the program: texts from
// storage go through isHexText() first.
QColor colorFromHex(const QString &text);

// Whether `text` is exactly "#" and six or eight hexadecimal digits (the
// pattern "^#[0-9a-fA-F]{6}([0-9a-fA-F]{2})?$", with no final line break).
bool isHexText(const QString &text);

} // namespace ColorHex
