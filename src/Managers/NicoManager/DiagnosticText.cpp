/*
 * Formats numbers through QString::number, which uses the C locale whatever the user's settings
 * are.
 */
#include "DiagnosticText.h"

#include "Extensions/BoolText.h"

#include <QLocale>
#include <cmath>

namespace DiagnosticText {

QString shortest(double value)
{
    // Infinity and not-a-number have no decimal point and would otherwise gain a ".0".
    if (!std::isfinite(value))
        return QString::number(value);
    QString text = QString::number(value, 'f', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

QString fixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

QString fixedNonNegative(double value, int decimals)
{
    // Not-a-number fails every comparison, so it needs its own test.
    if (std::isnan(value) || value < 0)
        value = 0;
    return fixed(value, decimals);
}

QString boolean(bool value)
{
    return boolText(value);
}

} // namespace DiagnosticText
