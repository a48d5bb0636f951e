/*
 * Checks how a Chat becomes a ChatMessage row and which rows report a gift image. The row copies
 * the chat's fields, takes its first flag from the constructor argument, and may carry a comment
 * with its tags removed. A Message then wraps a chat, system or debug row as one variant, and
 * hasGiftImage looks through that wrapper.
 */
#include "Models/Message.h"

#include <gtest/gtest.h>

namespace {

Chat chatWith(Premium premium, const QString &comment, ChatType type = ChatType::comment())
{
    Chat chat;
    chat.roomPosition = RoomPosition::storeB;
    chat.no = 42;
    chat.date = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    chat.dateUsec = 123456;
    chat.mail = QStringList{QStringLiteral("184")};
    chat.userId = QStringLiteral("12345");
    chat.comment = comment;
    chat.premium = premium;
    chat.chatType = std::move(type);
    return chat;
}

TEST(ChatMessageTest, CopiesTheChatAndTakesTheFirstFlagFromTheStore)
{
    const Chat chat = chatWith(Premium::premium, QStringLiteral("hello"), ChatType::nicoad());
    const ChatMessage row(chat, true);
    EXPECT_EQ(row.roomPosition, RoomPosition::storeB);
    EXPECT_EQ(row.no, 42);
    EXPECT_EQ(row.date, chat.date);
    EXPECT_EQ(row.userId, QStringLiteral("12345"));
    EXPECT_EQ(row.comment, QStringLiteral("hello"));
    EXPECT_EQ(row.premium, Premium::premium);
    EXPECT_TRUE(row.isFirst);
    EXPECT_EQ(row.chatType.kind(), ChatType::Kind::nicoad);
    EXPECT_FALSE(ChatMessage(chat, false).isFirst);
}

TEST(ChatMessageTest, OnlyLinkBearingCasterCommentsLoseTheirTags)
{
    const struct {
        Premium premium;
        const char *comment;
        const char *row;
    } cases[] = {
        {Premium::caster, "<u><a href=\"https://example.com/a\" target=\"_blank\">https://example.com/a</a></u>",
         "https://example.com/a"},
        {Premium::caster, "see <b>http://x.test</b> now", "see http://x.test now"},
        {Premium::caster, "<b>no address</b>", "<b>no address</b>"},
        {Premium::caster, "HTTP://X.TEST <b>caps</b>", "HTTP://X.TEST <b>caps</b>"},
        {Premium::ippan, "<b>https://x.test</b>", "<b>https://x.test</b>"},
        {Premium::premium, "<i>https://x.test</i>", "<i>https://x.test</i>"},
        {Premium::operator_, "<i>https://x.test</i>", "<i>https://x.test</i>"},
        {Premium::caster, "https://x.test a<b", "https://x.test a<b"},
        {Premium::caster, "<>https://x.test<>", "https://x.test"},
        {Premium::caster, "<a\nhref=\"https://x.test\">link</a>", "link"},
        {Premium::caster, "https://x.test <<b>>", "https://x.test >"},
    };
    for (const auto &c : cases) {
        const Chat chat = chatWith(c.premium, QString::fromUtf8(c.comment));
        EXPECT_EQ(ChatMessage(chat, false).comment, QString::fromUtf8(c.row)) << c.comment;
        // The stripping works on the row's copy; the chat it came from keeps its tags.
        EXPECT_EQ(chat.comment, QString::fromUtf8(c.comment));
    }
}

TEST(MessageTest, OnlyGiftCommentRowsHaveAGiftImage)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Premium::system appears with gift, nicoad and other, so the chat type has to decide, not the
    // author. Rows that hold no chat must answer false as well.
    const struct {
        Message::ContentType content;
        bool hasGiftImage;
    } cases[] = {
        {ChatMessage(chatWith(Premium::system, "gift", ChatType::gift(QUrl("https://img.test/g.png"))), false), true},
        {ChatMessage(chatWith(Premium::ippan, "c"), false), false},
        {ChatMessage(chatWith(Premium::system, "ad", ChatType::nicoad()), false), false},
        {ChatMessage(chatWith(Premium::system, "o", ChatType::other()), false), false},
        {SystemMessage{QStringLiteral("notice")}, false},
        {DebugMessage{QStringLiteral("debug"), 1}, false},
    };
    for (const auto &c : cases) {
        const Message message{0, c.content, now};
        EXPECT_EQ(message.hasGiftImage(), c.hasGiftImage) << message.content.index();
    }
}

} // namespace
