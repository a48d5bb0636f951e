/*
 * Pins down the plain data models: how raw numbers map to enum cases, which author kinds count as
 * system or user, and the exact text the description() methods produce. The mapping tests walk
 * tables that include the gaps between valid numbers. The text tests fill a model field by field
 * and compare whole strings, so a change in a label, bracket or date format fails here.
 */
#include "Models/Chat.h"
#include "Models/Live.h"
#include "Models/User.h"

#include <gtest/gtest.h>

namespace {

// Parses ISO text with its zone, so the inputs may carry "Z" or an offset such as +09:00.
QDateTime utc(const char *iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
}

TEST(PremiumTest, RawValuesMapToCasesAndGapsGiveNothing)
{
    // The numbers are not contiguous: 4, 5 and 8 to 23 lie between cases or go unused, and an
    // unknown number has to give an empty optional instead of falling back to a default case.
    const struct {
        int64_t raw;
        std::optional<Premium> expected;
    } cases[] = {
        {0, Premium::ippan}, {1, Premium::premium}, {2, Premium::system},  {3, Premium::caster},
        {4, std::nullopt},   {5, std::nullopt},     {6, Premium::operator_}, {7, Premium::bsp},
        {8, std::nullopt},   {24, Premium::ippanTransparent}, {25, std::nullopt}, {-1, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PremiumInfo::fromRaw(c.raw), c.expected) << "raw " << c.raw;
}

TEST(PremiumTest, MembershipSetsAreDisjointAndLeaveOutBsp)
{
    // No row has both flags set, and bsp has neither, so code that treats "not system" as "user"
    // would get bsp wrong.
    const struct {
        Premium premium;
        bool isSystem;
        bool isUser;
    } cases[] = {
        {Premium::ippan, false, true},   {Premium::premium, false, true},   {Premium::system, true, false},
        {Premium::caster, true, false},  {Premium::operator_, true, false}, {Premium::bsp, false, false},
        {Premium::ippanTransparent, false, true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(PremiumInfo::isSystem(c.premium), c.isSystem) << PremiumInfo::raw(c.premium);
        EXPECT_EQ(PremiumInfo::isUser(c.premium), c.isUser) << PremiumInfo::raw(c.premium);
    }
    EXPECT_EQ(PremiumInfo::description(Premium::ippanTransparent), QStringLiteral("24(一般 (透明))"));
}

TEST(RoomPositionTest, RawRangeAndAllCases)
{
    EXPECT_EQ(RoomPositionInfo::fromRaw(0), RoomPosition::arena);
    EXPECT_EQ(RoomPositionInfo::fromRaw(10), RoomPosition::storeJ);
    EXPECT_EQ(RoomPositionInfo::fromRaw(11), std::nullopt);
    EXPECT_EQ(RoomPositionInfo::fromRaw(-1), std::nullopt);
    // Eleven entries match the raw range 0 to 10, with the first and last case at its two ends.
    ASSERT_EQ(RoomPositionInfo::allCases.size(), 11u);
    EXPECT_EQ(RoomPositionInfo::allCases.front(), RoomPosition::arena);
    EXPECT_EQ(RoomPositionInfo::allCases.back(), RoomPosition::storeJ);
    EXPECT_EQ(RoomPositionInfo::name(RoomPosition::storeC), QStringLiteral("storeC"));
}

TEST(ModelTextTest, ChatDescription)
{
    Chat chat;
    chat.roomPosition = RoomPosition::storeA;
    chat.no = 12;
    chat.date = utc("2024-01-31T23:59:59Z");
    chat.userId = QStringLiteral("123");
    chat.comment = QStringLiteral("hello");
    chat.premium = Premium::caster;
    // The chatType part sits inside the brackets of comment, which is why the text ends in two
    // closing brackets. An empty mail list prints as an inner pair of brackets.
    EXPECT_EQ(chat.description(),
              QStringLiteral("Chat: roomPosition[storeA] no[12] date[2024-01-31 23:59:59 +0000] dateUsec[0] "
                             "mail[[]] userId[123] premium[3(放送主)] comment[hello chatType[comment]]"));

    chat.mail = QStringList{QStringLiteral("184"), QStringLiteral("red")};
    // The space in the address is there to show that the description prints the encoded form, with
    // %20.
    chat.chatType = ChatType::gift(QUrl(QStringLiteral("https://img.example/a b.png")));
    const QString text = chat.description();
    EXPECT_TRUE(text.contains(QStringLiteral("mail[[\"184\", \"red\"]]"))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("chatType[gift(imageUrl: https://img.example/a%20b.png)]]")))
        << text.toStdString();
}

TEST(ModelTextTest, LiveProviderAndUserDescriptions)
{
    Live live;
    live.liveProgramId = QStringLiteral("lv123456789");
    live.title = QStringLiteral("T");
    live.baseTime = utc("2024-01-01T00:00:00Z");
    // One second past midnight at +09:00 is 15:00:01 UTC on the day before, so the expected text
    // shows 2023-12-31: descriptions convert to UTC.
    live.openTime = utc("2024-01-01T00:00:01+09:00");
    live.beginTime = utc("2024-01-01T00:00:02Z");
    live.isTimeShift = true;
    live.programProvider = {QStringLiteral("co1"), QStringLiteral("Name"),
                            QUrl(QStringLiteral("https://example.jp/user/1")), {}};
    EXPECT_EQ(live.description(),
              QStringLiteral("Live: liveId[lv123456789] title[T] baseTime[2024-01-01 00:00:00 +0000] "
                             "openTime[2023-12-31 15:00:01 +0000] beginTime[2024-01-01 00:00:02 +0000] "
                             "isTimeShift[true] programProvider[ProgramProvider: programProviderId[co1] "
                             "name[Name] profileUrl[https://example.jp/user/1]]"));
    EXPECT_EQ((User{QStringLiteral("9"), QStringLiteral("nick")}).description(),
              QStringLiteral("User: userId[9] nickname[nick]"));
}

} // namespace
