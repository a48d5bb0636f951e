/*
 * Turns a row into a bar colour and a time text, drawn with the base class's bar-and-label look.
 * Chat messages show the time elapsed since the live's begin time, other messages their own local
 * clock time in brackets, and a dash stands in when the needed date or live is absent.
 */
#include "TimeTableCellView.h"

#include "Extensions/ColorHex.h"

namespace {

const QString noTime = QStringLiteral("-");

QString twoDigits(qint64 value)
{
    // Pads without cutting: 5 gives "05", while -5 already fills two places and -12 keeps all
    // three.
    return QString::number(value).rightJustified(2, QLatin1Char('0'));
}

} // namespace

void TimeTableCellView::configure(const std::optional<Live> &live, const std::optional<Message> &message)
{
    m_fillColor = barColor(message);
    m_time = timeText(live, message);
}

QColor TimeTableCellView::barColor(const std::optional<Message> &message)
{
    if (message && message->debug())
        return ColorHex::colorFromHex(QStringLiteral("#101010"));
    const ChatMessage *chat = message ? message->chat() : nullptr;
    // Chats from system kinds share the grey of rows that have no chat at all.
    if (!chat || PremiumInfo::isSystem(chat->premium))
        return ColorHex::colorFromHex(QStringLiteral("#808080"));
    return ColorHex::colorFromHex(QStringLiteral("#0EA50B"));
}

QString TimeTableCellView::timeText(const std::optional<Live> &live, const std::optional<Message> &message)
{
    if (!message)
        return noTime;
    if (const ChatMessage *chat = message->chat()) {
        if (!live)
            return noTime;
        // An invalid begin time or chat date gives no elapsed text, hence the dash.
        return elapsedText(live->beginTime, chat->date).value_or(noTime);
    }
    if (!message->date.isValid())
        return noTime;
    return QStringLiteral("[") + message->date.toLocalTime().toString(QStringLiteral("H:mm:ss")) + QStringLiteral("]");
}

std::optional<QString> TimeTableCellView::elapsedText(const QDateTime &from, const QDateTime &to)
{
    if (!from.isValid() || !to.isValid())
        return std::nullopt;
    // Whole seconds toward zero; each part keeps the sign of the difference.
    const qint64 seconds = from.msecsTo(to) / 1000;
    // 97445 seconds give 27 hours, 245 / 60 = 4 minutes and 5 seconds. Hours are not wrapped at
    // 24. For -303 the division and remainder truncate toward zero, giving 0, -5 and -3.
    const qint64 hours = seconds / 3600;
    const qint64 minutes = (seconds % 3600) / 60;
    return QString::number(hours) + QLatin1Char(':') + twoDigits(minutes) + QLatin1Char(':') + twoDigits(seconds % 60);
}

void TimeTableCellView::paintContent(QPainter *painter, const QRect &rect, const QStyleOptionViewItem &option) const
{
    paintBarAndLabel(painter, rect, option, m_fillColor, m_time, labelFont(m_fontSize));
}
