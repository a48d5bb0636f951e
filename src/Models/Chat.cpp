/*
 * Formats a comment as one line of bracketed fields.
 */
#include "Chat.h"

#include "ModelText.h"

QString Chat::description() const
{
    // The user's text goes in unescaped, so a bracket in it makes the line ambiguous to parse.
    // Absent and empty mail both print as [].
    return QStringLiteral("Chat: roomPosition[") + RoomPositionInfo::name(roomPosition)
           + QStringLiteral("] no[") + QString::number(no) + QStringLiteral("] ")
           + QStringLiteral("date[") + ModelText::timestamp(date)
           + QStringLiteral("] dateUsec[") + QString::number(dateUsec)
           + QStringLiteral("] mail[") + ModelText::quotedList(mail)
           + QStringLiteral("] userId[") + userId + QStringLiteral("] ")
           + QStringLiteral("premium[") + PremiumInfo::description(premium)
           + QStringLiteral("] comment[") + comment
           + QStringLiteral(" chatType[") + chatType.description() + QStringLiteral("]]");
}
