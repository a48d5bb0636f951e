/*
 * Feeds JSON answers to the response decoders and checks which are accepted and what is read from
 * them. The program tests start from one good answer, which decodeEdited changes in a single
 * respect and decodes again, so a refusal can be traced to that change. The other decoders get
 * short literal texts. The remaining tests cover what happens around decoding: the fallbacks of
 * toProgramProvider and the conversion of snake-case keys to camel case.
 */
#include "Managers/NicoManager/Models/UserInfoResponse.h"
#include "Managers/NicoManager/Models/UserNickname.h"
#include "Managers/NicoManager/Models/WatchProgramsResponse.h"
#include "Managers/NicoManager/Models/WsEndpointResponse.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <functional>
#include <gtest/gtest.h>

namespace {

// The answer that the program cases start from. It has neither icons nor a provider id, so the "as
// served" case also shows that both may be missing. Each call parses it afresh, so an edit cannot
// leak into the next case.
QJsonObject programAnswer()
{
    return QJsonDocument::fromJson(R"({
      "meta": {"status": 200},
      "data": {
        "program": {
          "title": "番組", "description": "d",
          "schedule": {
            "beginTime": "2024-05-01T20:00:00+09:00", "endTime": "2024-05-01T21:00:00+09:00",
            "openTime": "2024-05-01T19:55:00+09:00", "scheduledEndTime": "2024-05-01T21:00:00+09:00",
            "status": "ON_AIR", "vposBaseTime": "2024-05-01T19:55:00+09:00"
          }
        },
        "programProvider": {"name": "caster", "profileUrl": "https://www.example.jp/user/12345", "type": "user"}
      }
    })").object();
}

using Edit = std::function<void(QJsonObject &program, QJsonObject &schedule, QJsonObject &provider, QJsonObject &data)>;

// Applies the edit to the parsed parts, puts the answer together again and decodes it from bytes,
// so the decoder goes through its parsing step as well. Returns nothing when the decoder refuses
// the answer.
std::optional<WatchProgramsResponse> decodeEdited(const Edit &edit)
{
    QJsonObject root = programAnswer();
    // toObject() returns a copy, so a change to one of these parts does not reach root until it is
    // stored back below.
    QJsonObject data = root["data"].toObject();
    QJsonObject program = data["program"].toObject();
    QJsonObject schedule = program["schedule"].toObject();
    QJsonObject provider = data["programProvider"].toObject();
    edit(program, schedule, provider, data);
    // Stored back from the inside out: the schedule has to be in program before program goes into
    // data, or the edited schedule would be lost.
    program["schedule"] = schedule;
    data["program"] = program;
    // Assigning through the index operator would create the key again. The check keeps it absent
    // for the case that moves the provider to "program_provider".
    if (data.contains("programProvider"))
        data["programProvider"] = provider;
    root["data"] = data;
    return WatchProgramsResponse::decode(QJsonDocument(root).toJson());
}

// Each row makes one kind of change and says whether an answer still comes out. A missing or null
// status is accepted while an unknown word is refused, and one bad field, such as a date without a
// zone, refuses the whole answer.
TEST(WatchProgramsResponseTest, DecodesWholeAnswerOrNothing)
{
    const struct {
        const char *name;
        Edit edit;
        bool decodes;
    } cases[] = {
        {"as served", [](auto &, auto &, auto &, auto &) {}, true},
        {"status BEFORE_RELEASE", [](auto &, auto &s, auto &, auto &) { s["status"] = "BEFORE_RELEASE"; }, true},
        {"status RELEASED", [](auto &, auto &s, auto &, auto &) { s["status"] = "RELEASED"; }, true},
        {"status null", [](auto &, auto &s, auto &, auto &) { s["status"] = QJsonValue(); }, true},
        {"status absent", [](auto &, auto &s, auto &, auto &) { s.remove("status"); }, true},
        {"unknown status", [](auto &, auto &s, auto &, auto &) { s["status"] = "PAUSED"; }, false},
        {"fractional end time", [](auto &, auto &s, auto &, auto &) { s["endTime"] = "2024-05-01T21:00:00.5+09:00"; }, false},
        {"date without zone", [](auto &, auto &s, auto &, auto &) { s["openTime"] = "2024-05-01T19:55:00"; }, false},
        {"snake-case schedule keys",
         [](auto &, auto &s, auto &, auto &) {
             // take() removes the old key as it hands over the value, so the schedule holds just
             // the snake-case spelling and the decoder cannot fall back on the other.
             s["vpos_base_time"] = s.take("vposBaseTime");
             s["scheduled_end_time"] = s.take("scheduledEndTime");
         },
         true},
        {"missing description", [](auto &p, auto &, auto &, auto &) { p.remove("description"); }, false},
        {"title of the wrong type", [](auto &p, auto &, auto &, auto &) { p["title"] = 3; }, false},
        {"provider without type", [](auto &, auto &, auto &v, auto &) { v.remove("type"); }, false},
        {"provider under program_provider",
         [](auto &, auto &, auto &v, auto &d) {
             // v is a separate copy, so it is still complete after the key has been removed from
             // data.
             d.remove("programProvider");
             d["program_provider"] = v;
         },
         true},
        {"empty profile address", [](auto &, auto &, auto &v, auto &) { v["profileUrl"] = ""; }, false},
        {"icons with one address",
         [](auto &, auto &, auto &v, auto &) { v["icons"] = QJsonObject{{"uri150x150", "https://i.example/150"}}; },
         false},
        {"extra keys ignored", [](auto &p, auto &, auto &v, auto &) { p["extra"] = 1; v["more"] = "x"; }, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(decodeEdited(c.edit).has_value(), c.decodes) << c.name;
}

TEST(WatchProgramsResponseTest, ReadsScheduleAndStatus)
{
    const auto response = decodeEdited([](auto &, auto &, auto &, auto &) {});
    // Stops the test on a refused answer, because the lines below dereference the optional.
    ASSERT_TRUE(response);
    const auto &schedule = response->data.program.schedule;
    EXPECT_EQ(schedule.status, WatchProgramsResponse::ProgramStatus::onAir);
    // Both sides name the same moment: 20:00 at +09:00 is 11:00 UTC. In the same way the vpos base
    // of 19:55 becomes 10:55.
    EXPECT_EQ(schedule.beginTime, QDateTime::fromString("2024-05-01T11:00:00Z", Qt::ISODate));
    EXPECT_EQ(schedule.vposBaseTime, QDateTime::fromString("2024-05-01T10:55:00Z", Qt::ISODate));
    EXPECT_EQ(response->data.program.title, QStringLiteral("番組"));
}

// A given id wins. Without one, the last part of the profile path is expected, with or without a
// closing slash, and an address without a path gives its host name.
TEST(WatchProgramsResponseTest, ProviderIdAndIconsFallBackToTheProfileAddress)
{
    const struct {
        const char *profile;
        std::optional<QString> id;
        QString expectedId;
    } cases[] = {
        {"https://www.example.jp/user/12345", std::nullopt, "12345"},
        {"https://www.example.jp/user/12345/", std::nullopt, "12345"},
        {"https://www.example.jp", std::nullopt, "www.example.jp"},
        {"https://www.example.jp/user/12345", QStringLiteral("co99"), "co99"},
    };
    for (const auto &c : cases) {
        // Filled in by hand rather than decoded, so that the fallbacks are tested apart from the
        // JSON rules. Its icons stay unset, which is why both sizes below are expected to equal
        // the profile address.
        WatchProgramsResponse::ProgramProvider answer;
        answer.name = QStringLiteral("n");
        answer.profileUrl = QUrl(QString::fromLatin1(c.profile));
        answer.programProviderId = c.id;
        const ProgramProvider provider = answer.toProgramProvider();
        EXPECT_EQ(provider.programProviderId, c.expectedId) << c.profile;
        EXPECT_EQ(provider.icons.uri150x150, answer.profileUrl);
        EXPECT_EQ(provider.icons.uri50x50, answer.profileUrl);
    }
    WatchProgramsResponse::ProgramProvider withIcons;
    withIcons.profileUrl = QUrl(QStringLiteral("https://www.example.jp/user/1"));
    // With icons present the 50x50 address must come from them and not from the profile.
    withIcons.icons = {{QUrl(QStringLiteral("https://i.example/150")), QUrl(QStringLiteral("https://i.example/50"))}};
    EXPECT_EQ(withIcons.toProgramProvider().icons.uri50x50, QUrl(QStringLiteral("https://i.example/50")));
}

TEST(UserInfoResponseTest, AcceptsTheStandardClaimNames)
{
    // The %1 marks the place for each case's tail. A comma already stands before it, so a tail is
    // one or more members without a leading comma.
    const QByteArray base = R"({"sub":"42","nickname":"n","profile":"https://p.example/42",
        "picture":"https://p.example/42.jpg",%1})";
    const struct {
        const char *tail;
        bool decodes;
    } cases[] = {
        {R"("updated_at": 1700000000)", true},
        {R"("updatedAt": 1700000000)", true},
        {R"("gender": null, "updated_at": 1)", true},
        {R"("other": 1)", false},
        {R"("updated_at": "soon")", false},
    };
    for (const auto &c : cases) {
        // arg() belongs to QString, hence the way through text and back to UTF-8 bytes.
        const QByteArray json = QString::fromUtf8(base).arg(QString::fromUtf8(c.tail)).toUtf8();
        EXPECT_EQ(UserInfoResponse::decode(json).has_value(), c.decodes) << c.tail;
    }
    // The key is there but the address is empty, which is refused just as a missing time is.
    EXPECT_FALSE(UserInfoResponse::decode(R"({"sub":"42","nickname":"n","profile":"https://p.example/42",
        "picture":"","updated_at":1})"));
    EXPECT_EQ(UserInfoResponse::decode(QString::fromUtf8(base).arg(R"("updated_at": 5)").toUtf8())->sub,
              QStringLiteral("42"));
}

TEST(WsEndpointResponseTest, NeedsMetaAndAnAddress)
{
    const auto ok = WsEndpointResponse::decode(R"({"meta":{"status":200},"data":{"url":"wss://ws.example/1"}})");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->data.url, QUrl(QStringLiteral("wss://ws.example/1")));
    // The refusals here cover a missing meta, an empty address and text that is not JSON. The last
    // check shows that an additional key inside meta does no harm.
    EXPECT_FALSE(WsEndpointResponse::decode(R"({"data":{"url":"wss://ws.example/1"}})"));
    EXPECT_FALSE(WsEndpointResponse::decode(R"({"meta":{"status":200},"data":{"url":""}})"));
    EXPECT_FALSE(WsEndpointResponse::decode("not json"));
    EXPECT_TRUE(WsEndpointResponse::decode(R"({"meta":{"status":200,"error_code":"X"},"data":{"url":"wss://a/"}})"));
}

// The spelling of a key counts, including its capitals, at both levels of the object. An unknown
// key such as "x" is skipped, but a missing id refuses the answer.
TEST(UserNicknameTest, KeysAreMatchedExactly)
{
    const auto ok = UserNickname::decode(R"({"data":{"id":"1","nickname":"名前","x":0}})");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->data.nickname, QStringLiteral("名前"));
    EXPECT_FALSE(UserNickname::decode(R"({"data":{"id":"1","Nickname":"名前"}})"));
    EXPECT_FALSE(UserNickname::decode(R"({"Data":{"id":"1","nickname":"名前"}})"));
    EXPECT_FALSE(UserNickname::decode(R"({"data":{"nickname":"名前"}})"));
}

// An underscore between letters is dropped and the next letter becomes a capital, so "a__b" gives
// "aB". Underscores at either end stay, a key in capitals is lowered first to give "errorCode",
// and a key that is already in camel case comes back unchanged.
TEST(JsonFieldsTest, SnakeCaseKeysBecomeCamelCase)
{
    const struct {
        const char *key;
        const char *expected;
    } cases[] = {
        {"vpos_base_time", "vposBaseTime"}, {"vposBaseTime", "vposBaseTime"}, {"_leading_key", "_leadingKey"},
        {"trailing_key__", "trailingKey__"}, {"ERROR_CODE", "errorCode"},     {"a__b", "aB"},
        {"___", "___"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(JsonFields::camelCaseKey(QString::fromLatin1(c.key)), QString::fromLatin1(c.expected)) << c.key;
}

} // namespace
