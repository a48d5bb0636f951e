#pragma once

#include "Models/Chat.h"

#include <QDateTime>
#include <QString>
#include <QUrl>
#include <optional>

namespace dwango::nicolive::chat::data {
class NicoliveMessage;
class Chat;
class SimpleNotification;
class Gift;
class Nicoad;
class Marquee;
} // namespace dwango::nicolive::chat::data

// Turns the stream's message records into comment-model chats. Pure functions:
// the caller supplies the date the chat carries (when it was received, or the
// server's time for history).
namespace NdgrChatMaker {

namespace records = dwango::nicolive::chat::data;

// A comment, notification, gift or ad notice; nothing for the other kinds and
// for a notification or ad without content.
std::optional<Chat> makeChat(const records::NicoliveMessage &message, const QDateTime &date);

Chat makeCommentChat(const records::Chat &chat, bool overflowed, const QDateTime &date);

// The notification's text behind the prefix of the member that holds it;
// empty when no member is set.
QString notificationText(const records::SimpleNotification &notification);

// Nothing when the thumbnail address cannot be formed.
std::optional<Chat> makeGiftChat(const records::Gift &gift, const QDateTime &date);

// The text of an ad notice whose version is set.
QString nicoadText(const records::Nicoad &nicoad);

// The marquee's operator comment (empty when the marquee carries none).
Chat makeOperatorCommentChat(const records::Marquee &marquee, const QDateTime &date);

// The gift item's thumbnail on the service's image host; the item id is one
// path segment, percent-encoded, so it can never reach another path.
QUrl giftThumbnailUrl(const QString &itemId);

} // namespace NdgrChatMaker
