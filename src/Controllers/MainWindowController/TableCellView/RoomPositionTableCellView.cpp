/*
 * Turns a message into a bar colour and a comment number, which the base class's bar-and-label
 * painting then draws. Both are worked out in configure() by static functions that depend on the
 * message alone.
 */
#include "RoomPositionTableCellView.h"

#include "Extensions/ColorHex.h"
#include "Extensions/NumberText.h"

void RoomPositionTableCellView::configure(const std::optional<Message> &message)
{
    m_fillColor = barColor(message);
    m_commentNo = commentNoText(message);
}

QColor RoomPositionTableCellView::barColor(const std::optional<Message> &message)
{
    // Debug comes first; otherwise a debug row without a chat would turn grey below.
    if (message && message->debug())
        return ColorHex::colorFromHex(QStringLiteral("#101010"));
    const ChatMessage *chat = message ? message->chat() : nullptr;
    if (!chat || chat->chatType.kind() != ChatType::Kind::comment)
        return ColorHex::colorFromHex(QStringLiteral("#808080"));
    if (chat->roomPosition == RoomPosition::arena)
        return ColorHex::colorFromHex(QStringLiteral("#3C49FF"));
    return ColorHex::colorFromHex(QStringLiteral("#CB4C15"));
}

QString RoomPositionTableCellView::commentNoText(const std::optional<Message> &message)
{
    const ChatMessage *chat = message ? message->chat() : nullptr;
    // A number of 0 counts as no number, and the empty label leaves just the bar. The chat's kind
    // is not checked, so a grey row can still show a number.
    if (!chat || chat->no == 0)
        return {};
    return NumberText::numberStringWithSeparator(QString::number(chat->no));
}

void RoomPositionTableCellView::paintContent(QPainter *painter, const QRect &rect,
                                             const QStyleOptionViewItem &option) const
{
    paintBarAndLabel(painter, rect, option, m_fillColor, m_commentNo, labelFont(m_fontSize));
}
