/*
 * Formats a float with std::to_chars and marks whole numbers as fractional.
 */
#include "FloatText.h"

#include <charconv>

QString shortestFloatText(float value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    const bool hasFractionOrExponent = text.contains(QLatin1Char('.')) || text.contains(QLatin1Char('e'))
        || text.contains(QLatin1String("inf")) || text.contains(QLatin1String("nan"));
    // 1 arrives as "1" and gains ".0"; "1e+20" and "inf" stay as they are.
    if (!hasFractionOrExponent)
        text += QLatin1String(".0");
    return text;
}
