/*
 * Builds the date and list fragments used in model descriptions.
 */
#include "ModelText.h"

namespace ModelText {

QString timestamp(const QDateTime &date)
{
    // The offset is a literal, correct only because toUTC runs first: 08:59:59 at +09:00 prints as
    // 23:59:59 of the day before.
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
}

QString quotedList(const std::optional<QStringList> &items)
{
    if (!items || items->isEmpty())
        return QStringLiteral("[]");
    QStringList quoted;
    quoted.reserve(items->size());
    for (const QString &item : *items)
        quoted << QStringLiteral("\"") + item + QStringLiteral("\"");
    return QStringLiteral("[") + quoted.join(QStringLiteral(", ")) + QStringLiteral("]");
}

} // namespace ModelText
