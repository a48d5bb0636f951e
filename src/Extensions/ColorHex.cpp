#include "ColorHex.h"

#include <QRegularExpression>
#include <QtGlobal>
#include <cmath>

namespace {

// Halves round away from zero: 127.5 gives 128.
int byteOf(float component)
{
    return int(std::round(double(component) * 255.0));
}

bool isHexDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
}

} // namespace

namespace ColorHex {

QString hexString(const QColor &color)
{
    if (!color.isValid())
        return QStringLiteral("#FFFFFF");
    const QColor rgb = color.toRgb();
    QString text = QStringLiteral("#") + twoDigits(byteOf(rgb.redF())) + twoDigits(byteOf(rgb.greenF()))
                   + twoDigits(byteOf(rgb.blueF()));
    const int alpha = byteOf(rgb.alphaF());
    if (alpha != 255)
        text += twoDigits(alpha);
    return text;
}

QColor colorFromHex(const QString &text)
{
    if (!text.startsWith(QLatin1Char('#')))
        qFatal("invalid rgb string, missing '#' as prefix");
    const QStringView digits = QStringView(text).mid(1);
    // Like a scanner, reads the longest run of hexadecimal digits (at most
    // 16, the width of the value) and judges the length afterwards.
    qsizetype readable = 0;
    while (readable < digits.size() && readable < 16 && isHexDigit(digits[readable]))
        ++readable;
    if (readable == 0)
        qFatal("scan hex error");
    const quint64 value = digits.left(readable).toULongLong(nullptr, 16);
    switch (digits.size()) {
    case 6:
        return QColor(int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF));
    case 8:
        return QColor(int((value >> 24) & 0xFF), int((value >> 16) & 0xFF), int((value >> 8) & 0xFF),
                      int(value & 0xFF));
    default:
        qFatal("invalid rgb string, length should be 7 or 9");
    }
    return {};
}

bool isHexText(const QString &text)
{
    // Anchored at the very end: "$" alone also matches before a final line
    // break, and such a text would then break colorFromHex's precondition.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("#[0-9a-fA-F]{6}([0-9a-fA-F]{2})?")));
    return pattern.isValid() && pattern.match(text).hasMatch();
}

} // namespace ColorHex
