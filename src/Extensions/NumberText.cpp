#include "NumberText.h"

#include <QRegularExpression>

namespace NumberText {

QString numberStringWithSeparator(const QString &text)
{
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
    if (!integer.match(text).hasMatch())
        return {};
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok, 10);
    if (!ok)
        return {};
    const qulonglong magnitude = value < 0 ? 0ULL - qulonglong(value) : qulonglong(value);
    const QString digits = QString::number(magnitude);
    QString grouped;
    grouped.reserve(digits.size() + digits.size() / 3 + 1);
    if (value < 0)
        grouped += QLatin1Char('-');
    for (qsizetype i = 0; i < digits.size(); ++i) {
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
