/*
 * Checks number texts against ASCII-only patterns before converting them, and groups digits by
 * hand so that no locale has a say.
 */
#include "NumberText.h"

#include <QRegularExpression>

namespace NumberText {

// Anchored patterns: "$" alone would also match before a final line break.
std::optional<qint64> decimalInteger(const QString &text)
{
    static const QRegularExpression integer(QRegularExpression::anchoredPattern(QStringLiteral("[+-]?[0-9]+")));
    if (!integer.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok, 10);
    // The pattern sets no limit on digits, so 9223372036854775808 gets this far and fails here.
    if (!ok)
        return std::nullopt;
    return value;
}

bool isDigits(const QString &text)
{
    static const QRegularExpression digits(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]+")));
    return digits.match(text).hasMatch();
}

QString numberStringWithSeparator(const QString &text)
{
    const std::optional<qint64> integer = decimalInteger(text);
    if (!integer)
        return {};
    const qint64 value = *integer;
    // Negating as unsigned also works for -9223372036854775808, whose magnitude does not fit a
    // qint64.
    const qulonglong magnitude = value < 0 ? 0ULL - qulonglong(value) : qulonglong(value);
    const QString digits = QString::number(magnitude);
    QString grouped;
    grouped.reserve(digits.size() + digits.size() / 3 + 1);
    if (value < 0)
        grouped += QLatin1Char('-');
    for (qsizetype i = 0; i < digits.size(); ++i) {
        // A comma goes where the digits left are a multiple of three: 1234567 has six left at i =
        // 1 and three at i = 4, giving 1,234,567.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += QLatin1Char(',');
        grouped += digits[i];
    }
    return grouped;
}

QString byteCountText(qsizetype count)
{
    return QStringLiteral("%1 bytes").arg(count);
}

} // namespace NumberText
