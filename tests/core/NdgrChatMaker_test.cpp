/*
 * Checks how NdgrChatMaker turns decoded stream messages into Chat values. A table pairs
 * hand-built NicoliveMessage values with the fields expected of the result, or with nothing where
 * a message gives no chat, and a single loop converts and compares them. Gifts, the thumbnail
 * address and operator comments have tests of their own, because they need an image host in the
 * settings or go through another conversion function. The conversions are direct calls with a
 * fixed receive time, so no clock or network is involved.
 */
#include "Managers/NicoManager/NdgrChatMaker.h"

#include "Infrastructures/ServiceHosts.h"
#include "Infrastructures/UserDefaults.h"
#include "NdgrStreamFixtures.h"

#include <gtest/gtest.h>
#include <limits>

namespace data = NdgrFixtures::data;

namespace {

const QDateTime receivedAt = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);

// The fields that differ from case to case; date, dateUsec and mail are alike in every chat and
// are checked directly in the loop. The cases fill this by position, so moving a field means
// changing each Expected{...} below.
struct Expected {
    RoomPosition room;
    int64_t no;
    QString userId;
    QString comment;
    Premium premium;
    ChatType::Kind kind;
};

// An empty expected means that makeChat has to return no chat at all, which is different from a
// chat with an empty comment.
struct ConversionCase {
    const char *name;
    data::NicoliveMessage message;
    std::optional<Expected> expected;
};

// The mutable_ call alone marks chat or overflowed_chat as present, even if fill then sets
// nothing. The flag changes only which of the two members is filled, so both kinds are built from
// the same Chat fields.
data::NicoliveMessage comment(std::function<void(data::Chat *)> fill, bool overflowed = false)
{
    data::NicoliveMessage message;
    fill(overflowed ? message.mutable_overflowed_chat() : message.mutable_chat());
    return message;
}

data::NicoliveMessage notification(std::function<void(data::SimpleNotification *)> fill)
{
    data::NicoliveMessage message;
    fill(message.mutable_simple_notification());
    return message;
}

data::NicoliveMessage nicoad(std::function<void(data::Nicoad *)> fill)
{
    data::NicoliveMessage message;
    fill(message.mutable_nicoad());
    return message;
}

// Fields a case leaves unset keep their protobuf defaults, which is why many rows expect the
// number 0 and an empty text. User chats carry the author's id or an empty string, while
// notifications and ads are expected with the user id "-" and Premium::system.
std::vector<ConversionCase> conversionCases()
{
    using K = ChatType::Kind;
    std::vector<ConversionCase> cases;
    cases.push_back({"raw user id wins over hashed",
                     comment([](data::Chat *c) {
                         c->set_no(7);
                         c->set_content("hello");
                         c->set_raw_user_id(12345);
                         c->set_hashed_user_id("a:hash");
                     }),
                     Expected{RoomPosition::arena, 7, "12345", "hello", Premium::ippan, K::comment}});
    cases.push_back({"hashed id without raw id",
                     comment([](data::Chat *c) { c->set_hashed_user_id("a:hash"); }),
                     Expected{RoomPosition::arena, 0, "a:hash", "", Premium::ippan, K::comment}});
    cases.push_back({"no user id at all", comment([](data::Chat *c) { c->set_content("x"); }),
                     Expected{RoomPosition::arena, 0, "", "x", Premium::ippan, K::comment}});
    cases.push_back({"negative raw id keeps its sign", comment([](data::Chat *c) { c->set_raw_user_id(-42); }),
                     Expected{RoomPosition::arena, 0, "-42", "", Premium::ippan, K::comment}});
    // 0 is also the protobuf default, so this row needs a test for presence, not for a non-zero
    // value; otherwise the id would come out empty, as in the row without any id.
    cases.push_back({"raw id 0", comment([](data::Chat *c) { c->set_raw_user_id(0); }),
                     Expected{RoomPosition::arena, 0, "0", "", Premium::ippan, K::comment}});
    cases.push_back({"largest raw id",
                     comment([](data::Chat *c) { c->set_raw_user_id(std::numeric_limits<int64_t>::max()); }),
                     Expected{RoomPosition::arena, 0, "9223372036854775807", "", Premium::ippan, K::comment}});
    cases.push_back({"smallest raw id",
                     comment([](data::Chat *c) { c->set_raw_user_id(std::numeric_limits<int64_t>::min()); }),
                     Expected{RoomPosition::arena, 0, "-9223372036854775808", "", Premium::ippan, K::comment}});
    cases.push_back({"premium author",
                     comment([](data::Chat *c) { c->set_account_status(data::Chat::Premium); }),
                     Expected{RoomPosition::arena, 0, "", "", Premium::premium, K::comment}});
    cases.push_back({"unrecognized account status is ippan",
                     comment([](data::Chat *c) { c->set_account_status(data::Chat_AccountStatus(7)); }),
                     Expected{RoomPosition::arena, 0, "", "", Premium::ippan, K::comment}});
    cases.push_back({"overflowed chat goes to store A",
                     comment([](data::Chat *c) { c->set_no(3); }, true),
                     Expected{RoomPosition::storeA, 3, "", "", Premium::ippan, K::comment}});
    cases.push_back({"quote notification",
                     notification([](data::SimpleNotification *n) { n->set_quote("X"); }),
                     Expected{RoomPosition::arena, 0, "-", "⛴ X", Premium::system, K::other}});
    // Written with escapes because U+FE0F is invisible in an editor: if one side lost it, the two
    // strings would look alike and still differ.
    cases.push_back({"cruise notification carries the variation selector",
                     notification([](data::SimpleNotification *n) { n->set_cruise("C"); }),
                     Expected{RoomPosition::arena, 0, "-", QString::fromUtf8("\u2693\uFE0F C"), Premium::system,
                              K::other}});
    cases.push_back({"ranking updated uses the ranking-in prefix",
                     notification([](data::SimpleNotification *n) { n->set_ranking_updated("R"); }),
                     Expected{RoomPosition::arena, 0, "-", "📈 R", Premium::system, K::other}});
    cases.push_back({"notification without a member", notification([](data::SimpleNotification *) {}),
                     std::nullopt});
    cases.push_back({"v1 ad", nicoad([](data::Nicoad *n) { n->mutable_v1()->set_message("ad!"); }),
                     Expected{RoomPosition::arena, 0, "-", "📣 ad!", Premium::system, K::nicoad}});
    cases.push_back({"v0 ad with latest message",
                     nicoad([](data::Nicoad *n) { n->mutable_v0()->mutable_latest()->set_message("m"); }),
                     Expected{RoomPosition::arena, 0, "-", "📣 m", Premium::system, K::nicoad}});
    // A v0 ad is still announced when its text is missing: without latest, and with a latest that
    // has no message, "-" follows the prefix instead.
    cases.push_back({"v0 ad without latest", nicoad([](data::Nicoad *n) { n->mutable_v0(); }),
                     Expected{RoomPosition::arena, 0, "-", "📣 -", Premium::system, K::nicoad}});
    cases.push_back({"v0 latest without message",
                     nicoad([](data::Nicoad *n) { n->mutable_v0()->mutable_latest(); }),
                     Expected{RoomPosition::arena, 0, "-", "📣 -", Premium::system, K::nicoad}});
    cases.push_back({"ad without version", nicoad([](data::Nicoad *) {}), std::nullopt});
    data::NicoliveMessage game;
    game.mutable_game_update();
    cases.push_back({"game update gives nothing", game, std::nullopt});
    cases.push_back({"empty message gives nothing", data::NicoliveMessage(), std::nullopt});
    return cases;
}

} // namespace

TEST(NdgrChatMaker, ConvertsEveryMessageKind)
{
    for (const auto &c : conversionCases()) {
        SCOPED_TRACE(c.name);
        const auto chat = NdgrChatMaker::makeChat(c.message, receivedAt);
        // Has to come before the dereferences below. As an ASSERT it ends the whole test, so later
        // cases do not run after a mismatch here, while a failed EXPECT further down lets the loop
        // go on.
        ASSERT_EQ(chat.has_value(), c.expected.has_value());
        if (!chat)
            continue;
        EXPECT_EQ(chat->roomPosition, c.expected->room);
        EXPECT_EQ(chat->no, c.expected->no);
        EXPECT_EQ(chat->userId, c.expected->userId);
        EXPECT_EQ(chat->comment, c.expected->comment);
        EXPECT_EQ(chat->premium, c.expected->premium);
        EXPECT_EQ(chat->chatType.kind(), c.expected->kind);
        EXPECT_EQ(chat->date, receivedAt);
        EXPECT_EQ(chat->dateUsec, 0);
        ASSERT_TRUE(chat->mail.has_value());
        EXPECT_TRUE(chat->mail->isEmpty());
    }
}

TEST(NdgrChatMaker, GiftTextAndThumbnail)
{
    // The image host is read from the settings, so it has to be set before makeChat builds the
    // thumbnail address.
    UserDefaults::standard().setValue(ServiceHosts::serviceImageKey, QStringLiteral("https://img.example.test"));
    data::NicoliveMessage message;
    auto *gift = message.mutable_gift();
    gift->set_item_id("bear");
    gift->set_advertiser_name("A");
    gift->set_item_name("B");
    gift->set_point(500);

    const auto chat = NdgrChatMaker::makeChat(message, receivedAt);
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->comment, QStringLiteral("🎁 Aさんがギフト「B（500pt）」を贈りました"));
    EXPECT_EQ(chat->userId, QStringLiteral("-"));
    EXPECT_EQ(chat->premium, Premium::system);
    ASSERT_TRUE(chat->chatType.isGift());
    EXPECT_EQ(chat->chatType.imageUrl().toString(),
              QStringLiteral("https://img.example.test/nicoad/res/nage/thumbnail/bear.png"));
}

TEST(NdgrChatMaker, GiftItemIdStaysOnePathSegment)
{
    UserDefaults::standard().setValue(ServiceHosts::serviceImageKey, QStringLiteral("https://img.example.test"));
    // An item id full of address syntax. Left as it is, ?x=1 would become the query, #frag the
    // fragment, and the two ../ would lead from /nicoad/res/nage/thumbnail/ up to /nicoad/res/.
    const QUrl url = NdgrChatMaker::giftThumbnailUrl(QStringLiteral("../../evil?x=1#frag"));
    EXPECT_EQ(url.host(), QStringLiteral("img.example.test"));
    EXPECT_TRUE(url.query().isEmpty());
    EXPECT_TRUE(url.fragment().isEmpty());
    // The fully encoded form is compared, since a decoded path could show %2F and a real slash
    // alike. Slash, ?, = and # become %2F, %3F, %3D and %23, while the dots stay.
    EXPECT_EQ(url.path(QUrl::FullyEncoded),
              QStringLiteral("/nicoad/res/nage/thumbnail/..%2F..%2Fevil%3Fx%3D1%23frag.png"));
    // Normalising the address must not climb out of the thumbnail folder.
    EXPECT_TRUE(url.adjusted(QUrl::NormalizePathSegments).path(QUrl::FullyEncoded)
                    .startsWith(QStringLiteral("/nicoad/res/nage/thumbnail/")));
}

TEST(NdgrChatMaker, OperatorCommentOfEveryMarquee)
{
    data::Marquee empty;
    data::Marquee displayOnly;
    displayOnly.mutable_display();
    data::Marquee full;
    full.mutable_display()->mutable_operator_comment()->set_content("operator says");

    // A marquee without a display or an operator comment still gives a chat, with an empty text.
    // The first element is spelled std::pair so that the element type can be deduced for the plain
    // braces after it.
    for (const auto &[marquee, text] : {std::pair{empty, ""}, {displayOnly, ""}, {full, "operator says"}}) {
        const Chat chat = NdgrChatMaker::makeOperatorCommentChat(marquee, receivedAt);
        EXPECT_EQ(chat.comment, QString::fromUtf8(text));
        EXPECT_EQ(chat.premium, Premium::caster);
        EXPECT_TRUE(chat.userId.isEmpty());
        EXPECT_EQ(chat.chatType.kind(), ChatType::Kind::other);
        EXPECT_EQ(chat.roomPosition, RoomPosition::arena);
    }
}
