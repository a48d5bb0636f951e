#include "ChatMessage.h"

#include <QRegularExpression>

namespace {

// Casters post links wrapped in anchor markup; the table shows plain text, so
// the tags go. Only the row changes: speech and detectors get the chat as sent.
QString rowComment(const Chat &chat)
{
    if (chat.premium != Premium::caster)
        return chat.comment;
    static const QRegularExpression link(QStringLiteral("(https?://)"));
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    if (!link.isValid() || !tag.isValid() || !chat.comment.contains(link))
        return chat.comment;
    QString stripped = chat.comment;
    stripped.remove(tag);
    return stripped;
}

} // namespace

ChatMessage::ChatMessage(const Chat &chat, bool isFirst)
    : no(chat.no)
    , date(chat.date)
    , userId(chat.userId)
    , comment(rowComment(chat))
    , chatType(chat.chatType)
    , roomPosition(chat.roomPosition)
    , premium(chat.premium)
    , isFirst(isFirst)
{
}
