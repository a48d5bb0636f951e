/*
 * Builds chat rows from the stream's protobuf messages. makeChat picks a builder by the kind of
 * payload: user comments are filled by fillCommentChat, while notices, gifts, ads and operator
 * comments start from systemChat, which sets the fields they have in common. The text helpers
 * return display text only and leave it to their callers whether a row is made at all. No state
 * changes between calls.
 */
#include "NdgrChatMaker.h"

#include "Infrastructures/ServiceHosts.h"
#include "Records/RecordText.h"
#include "Records/Records.h"

#include <QUrl>
#include <iterator>

namespace NdgrChatMaker {

namespace {

// Serves both as the user id of system rows and as the text of an ad notice that has no readable
// message.
const QString noUser = QStringLiteral("-");

QString fromStd(const std::string &text)
{
    return RecordText::toQString(text);
}

Chat systemChat(QString comment, ChatType chatType, const QDateTime &date)
{
    Chat chat;
    chat.roomPosition = RoomPosition::arena;
    chat.no = 0;
    chat.date = date;
    chat.dateUsec = 0;
    chat.mail = QStringList();
    chat.userId = noUser;
    chat.comment = std::move(comment);
    chat.premium = Premium::system;
    chat.chatType = std::move(chatType);
    return chat;
}

// The decimal text of an account id, written straight into a string of its
// length: every comment of a registered user needs one.
QString decimalText(int64_t value)
{
    // Twenty places fit the longest value: the smallest int64_t has 19 digits and a minus sign.
    char16_t digits[20];
    char16_t *const end = std::end(digits);
    char16_t *first = end;
    // The negation is done in unsigned arithmetic because the smallest int64_t has no positive
    // counterpart. For -5, 0 - uint64_t(-5) wraps round to 5.
    uint64_t magnitude = value < 0 ? 0 - uint64_t(value) : uint64_t(value);
    // Digits are written from the end backwards, so 42 stores '2' and then '4' before it. Testing
    // after the first digit lets 0 come out as "0".
    do {
        *--first = char16_t(u'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0)
        *--first = u'-';
    // This constructor copies the characters, so the result does not depend on the local buffer.
    return QString(reinterpret_cast<const QChar *>(first), end - first);
}

// The raw account id wins over the hashed one; a record with neither gives an empty id.
QString userIdOf(const records::Chat &chat)
{
    if (chat.has_raw_user_id())
        return decimalText(chat.raw_user_id());
    if (chat.has_hashed_user_id())
        return fromStd(chat.hashed_user_id());
    return QString();
}

// Expects a newly made Chat. The kind is only asserted and not set, and a build without assertions
// would let a reused gift row keep its gift kind.
void fillCommentChat(Chat &chat, const records::Chat &record, bool overflowed, const QDateTime &date)
{
    chat.roomPosition = overflowed ? RoomPosition::storeA : RoomPosition::arena;
    chat.no = record.no();
    chat.date = date;
    chat.dateUsec = 0;
    chat.mail = QStringList();
    chat.userId = userIdOf(record);
    chat.comment = fromStd(record.content());
    // Any account status other than Premium counts as ippan.
    chat.premium = record.account_status() == records::Chat::Premium ? Premium::premium : Premium::ippan;
    // A new chat is a comment already: assigning the kind again would make
    // and drop one more of it for every comment.
    Q_ASSERT(chat.chatType.kind() == ChatType::Kind::comment);
}

// A comment made where the caller's optional keeps it, not moved there: it
// is made for every message of the stream.
std::optional<Chat> optionalCommentChat(const records::Chat &record, bool overflowed, const QDateTime &date)
{
    std::optional<Chat> chat(std::in_place);
    fillCommentChat(*chat, record, overflowed, date);
    return chat;
}

} // namespace

std::optional<Chat> makeChat(const records::NicoliveMessage &message, const QDateTime &date)
{
    using Data = records::NicoliveMessage;
    switch (message.data_case()) {
    case Data::kChat:
        return optionalCommentChat(message.chat(), false, date);
    case Data::kOverflowedChat:
        return optionalCommentChat(message.overflowed_chat(), true, date);
    case Data::kSimpleNotification: {
        const auto &notification = message.simple_notification();
        // Without this test an unset notification would become a row with empty text. A set member
        // that notificationText has no branch for still makes such a row, so new members need a
        // branch there.
        if (notification.message_case() == records::SimpleNotification::MESSAGE_NOT_SET)
            return std::nullopt;
        return systemChat(notificationText(notification), ChatType::other(), date);
    }
    case Data::kGift:
        return makeGiftChat(message.gift(), date);
    case Data::kNicoad: {
        const auto &nicoad = message.nicoad();
        // Only an unset version drops the notice. A V0 notice without a latest message still makes
        // a row, with the text "📣 -".
        if (nicoad.versions_case() == records::Nicoad::VERSIONS_NOT_SET)
            return std::nullopt;
        return systemChat(QStringLiteral("📣 ") + nicoadText(nicoad), ChatType::nicoad(), date);
    }
    default:
        return std::nullopt;
    }
}

Chat makeCommentChat(const records::Chat &record, bool overflowed, const QDateTime &date)
{
    Chat chat;
    fillCommentChat(chat, record, overflowed, date);
    return chat;
}

QString notificationText(const records::SimpleNotification &notification)
{
    using Notification = records::SimpleNotification;
    switch (notification.message_case()) {
    case Notification::kIchiba:
        return QStringLiteral("🛍 ") + fromStd(notification.ichiba());
    case Notification::kQuote:
        return QStringLiteral("⛴ ") + fromStd(notification.quote());
    case Notification::kEmotion:
        return QStringLiteral("💬 ") + fromStd(notification.emotion());
    case Notification::kCruise:
        return QStringLiteral("⚓️ ") + fromStd(notification.cruise());
    case Notification::kProgramExtended:
        return QStringLiteral("⏰ ") + fromStd(notification.program_extended());
    case Notification::kRankingIn:
        return QStringLiteral("📈 ") + fromStd(notification.ranking_in());
    case Notification::kRankingUpdated:
        return QStringLiteral("📈 ") + fromStd(notification.ranking_updated());
    case Notification::kVisited:
        return QStringLiteral("👥 ") + fromStd(notification.visited());
    default:
        return QString();
    }
}

QUrl giftThumbnailUrl(const QString &itemId)
{
    QUrl url = ServiceHosts::origin(ServiceHosts::serviceImageKey);
    // An item id "a/b" becomes "a%2Fb". StrictMode then takes the path as already encoded, so the
    // percent sign is not escaped a second time.
    const QString segment = QString::fromLatin1(QUrl::toPercentEncoding(itemId));
    url.setPath(QStringLiteral("/nicoad/res/nage/thumbnail/") + segment + QStringLiteral(".png"),
                QUrl::StrictMode);
    return url;
}

std::optional<Chat> makeGiftChat(const records::Gift &gift, const QDateTime &date)
{
    const QUrl thumbnail = giftThumbnailUrl(fromStd(gift.item_id()));
    // A relative address counts as valid for QUrl, so scheme and host are tested separately.
    if (!thumbnail.isValid() || thumbnail.scheme().isEmpty() || thumbnail.host().isEmpty())
        return std::nullopt;
    // Advertiser "A", item "B" and 100 points give "🎁 Aさんがギフト「B（100pt）」を贈りました".
    const QString text = QStringLiteral("🎁 ") + fromStd(gift.advertiser_name())
                         + QStringLiteral("さんがギフト「") + fromStd(gift.item_name())
                         + QStringLiteral("（") + QString::number(gift.point())
                         + QStringLiteral("pt）」を贈りました");
    return systemChat(text, ChatType::gift(thumbnail), date);
}

QString nicoadText(const records::Nicoad &nicoad)
{
    // A V1 message is returned even when empty; for V0 both the latest entry and its message must
    // be present.
    if (nicoad.versions_case() == records::Nicoad::kV1)
        return fromStd(nicoad.v1().message());
    if (nicoad.versions_case() == records::Nicoad::kV0 && nicoad.v0().has_latest()
        && nicoad.v0().latest().has_message())
        return fromStd(nicoad.v0().latest().message());
    return noUser;
}

Chat makeOperatorCommentChat(const records::Marquee &marquee, const QDateTime &date)
{
    QString comment;
    if (marquee.has_display() && marquee.display().has_operator_comment())
        comment = fromStd(marquee.display().operator_comment().content());
    Chat chat = systemChat(std::move(comment), ChatType::other(), date);
    // Replaces the "-" id and the system rank set by systemChat, so the row counts as the caster's
    // own; room and number stay as set there.
    chat.userId = QString();
    chat.premium = Premium::caster;
    return chat;
}

} // namespace NdgrChatMaker
