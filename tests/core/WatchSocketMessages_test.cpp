/*
 * Checks both directions of the watch socket's JSON text frames. Incoming frames are decoded into
 * a variant with one alternative per known type, or dropped when the type is unknown or a required
 * field is missing or mistyped. Separate helpers pull the disconnect reason and the reconnect wait
 * out of a raw frame. Outgoing frames are compared as text, and the comment position they carry is
 * calculated from two times.
 */
#include "Managers/NicoManager/Models/WebSocketMessages.h"
#include "Managers/NicoManager/WatchSocketFrames.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

using namespace WebSocketMessages;

TEST(WebSocketMessagesTest, DecodesEachTypeAndDropsTheRest)
{
    // index is the position in the variant, from 0 for ping to 5 for reconnect, so reordering the
    // alternatives means changing this table too. Type names are case-sensitive: "Ping" is
    // dropped.
    const struct {
        const char *frame;
        std::optional<size_t> index; // variant alternative, or nothing when dropped
    } cases[] = {
        {R"({"type":"ping"})", 0},
        {R"({"type":"seat","data":{"keepIntervalSec":30}})", 1},
        {R"({"type":"seat","data":{"keepIntervalSec":"30"}})", std::nullopt},
        {R"({"type":"messageServer","data":{"viewUri":"https://v/1","vposBaseTime":"t","hashedUserId":"h"}})", 2},
        {R"({"type":"messageServer","data":{"viewUri":"https://v/1","vposBaseTime":"t"}})", std::nullopt},
        {R"({"type":"messageServer","data":{"viewUri":"https://v/1","hashedUserId":"h"}})", std::nullopt},
        {R"({"type":"statistics","data":{"viewers":10,"comments":2}})", 3},
        {R"({"type":"statistics","data":{"comments":2,"adPoints":1}})", std::nullopt},
        {R"({"type":"disconnect","data":{"reason":"TAKEOVER"}})", 4},
        {R"({"type":"disconnect"})", 4},
        {R"({"type":"reconnect","data":{"waitTimeSec":10}})", 5},
        {R"({"type":"schedule","data":{}})", std::nullopt},
        {R"({"type":"Ping"})", std::nullopt},
        {R"({"data":{}})", std::nullopt},
        {R"(["ping"])", std::nullopt},
        {"garbage", std::nullopt},
    };
    for (const auto &c : cases) {
        const auto message = decodeWebSocketData(QString::fromUtf8(c.frame));
        ASSERT_EQ(message.has_value(), c.index.has_value()) << c.frame;
        if (message) {
            EXPECT_EQ(message->index(), *c.index) << c.frame;
        }
    }
    // viewers is required, and a frame without it is dropped above. The point counts are optional
    // and stay unset, not zero, when absent.
    const auto statistics = decodeWebSocketData(R"({"type":"statistics","data":{"viewers":10,"comments":2}})");
    const auto &data = std::get<WebSocketStatisticsData>(*statistics).data;
    EXPECT_EQ(data.viewers, 10);
    EXPECT_FALSE(data.adPoints);
    EXPECT_FALSE(data.giftPoints);
}

// A reason that is not on the known list is replaced by a fixed text, so words chosen by the
// sender never reach the display. A missing, empty or non-string reason reads as none.
// INTERNAL_SERVERERROR is known in just this spelling; with another underscore it counts as
// unknown.
TEST(WebSocketMessagesTest, DisconnectReasonsAreShownOnlyByKnownName)
{
    const struct {
        const char *frame;
        const char *shown;
    } cases[] = {
        {R"({"type":"disconnect","data":{"reason":"TAKEOVER"}})", "TAKEOVER"},
        {R"({"type":"disconnect","data":{"reason":"INTERNAL_SERVERERROR"}})", "INTERNAL_SERVERERROR"},
        {R"({"type":"disconnect","data":{"reason":"INTERNAL_SERVER_ERROR"}})", "未知の理由（本文省略）"},
        {R"({"type":"disconnect","data":{"reason":"<b>see my site</b>"}})", "未知の理由（本文省略）"},
        {R"({"type":"disconnect","data":{"reason":""}})", "なし"},
        {R"({"type":"disconnect","data":{"reason":5}})", "なし"},
        {R"({"type":"disconnect"})", "なし"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(reasonText(disconnectReason(QString::fromUtf8(c.frame))), QString::fromUtf8(c.shown)) << c.frame;
    for (const char *known : {"END_PROGRAM", "SERVICE_TEMPORARILY_UNAVAILABLE", "TOO_MANY_CONNECTIONS", "TEMPORARILY_CROWDED",
                              "CROWDED", "TAKEOVER", "NO_PERMISSION", "KICKED", "PING_TIMEOUT", "INTERNAL_SERVERERROR",
                              "INVALID_MESSAGE", "TOO_MANY_WATCHINGS", "CONNECT_ERROR", "CONTENT_NOT_READY", "NO_ROOM_AVAILABLE"})
        EXPECT_EQ(reasonText(QString::fromLatin1(known)), QString::fromLatin1(known));
    EXPECT_EQ(reasonText(QStringLiteral("takeover")), QStringLiteral("未知の理由（本文省略）")) << "names match exactly";

    // Only a whole JSON number is accepted: the string "10" and the fraction 1.5 both give
    // nothing, and so does a frame without data.
    EXPECT_EQ(reconnectWaitTimeSec(R"({"type":"reconnect","data":{"waitTimeSec":10}})"), 10);
    EXPECT_EQ(reconnectWaitTimeSec(R"({"type":"reconnect","data":{"waitTimeSec":"10"}})"), std::nullopt);
    EXPECT_EQ(reconnectWaitTimeSec(R"({"type":"reconnect","data":{"waitTimeSec":1.5}})"), std::nullopt);
    EXPECT_EQ(reconnectWaitTimeSec(R"({"type":"reconnect"})"), std::nullopt);
}

TEST(WatchSocketFramesTest, FixedFramesAreExact)
{
    // Compared as whole strings, so spacing and key order count. startWatching carries an empty
    // data object, while keepSeat and pong have none.
    EXPECT_EQ(WatchSocketFrames::startWatching(), QStringLiteral(R"({"type":"startWatching","data":{}})"));
    EXPECT_EQ(WatchSocketFrames::keepSeat(), QStringLiteral(R"({"type":"keepSeat"})"));
    EXPECT_EQ(WatchSocketFrames::pong(), QStringLiteral(R"({"type":"pong"})"));
}

TEST(WatchSocketFramesTest, PostCommentFrameAndVpos)
{
    // The .900 fraction is deliberate. After 9200 ms the time is 10:00:10.100, and the whole
    // seconds 10 - 0 give 1000 hundredths, where the elapsed 9.2 seconds would give 920.
    const QDateTime base = QDateTime::fromString("2024-05-01T10:00:00.900Z", Qt::ISODateWithMs);
    EXPECT_EQ(WatchSocketFrames::vpos(base, base.addMSecs(9200)), 1000); // 10.100 - 0.900, whole seconds first
    EXPECT_EQ(WatchSocketFrames::vpos(base, base.addSecs(15)), 1500);
    // A time before the base is not clamped to zero: -3 seconds gives -300.
    EXPECT_EQ(WatchSocketFrames::vpos(base, base.addSecs(-3)), -300);
    // 0.950 and 0.990 fall in the same whole second, so the position is the same.
    EXPECT_EQ(WatchSocketFrames::vpos(base, base.addMSecs(50)), WatchSocketFrames::vpos(base, base.addMSecs(90)));

    EXPECT_EQ(WatchSocketFrames::postComment(QStringLiteral("ab"), 1500, false),
              QStringLiteral(R"({"type":"postComment","data":{"text":"ab","vpos":1500,"isAnonymous":false}})"));
    // Holds what JSON must escape (quotes, a backslash, a newline, a control character) next to a
    // kanji and a slash, which must go out unescaped.
    const QString tricky = QStringLiteral("say \"hi\" \\ 草/\n\x01");
    const QString frame = WatchSocketFrames::postComment(tricky, -200, true);
    EXPECT_TRUE(frame.contains(QStringLiteral("草/"))) << frame.toStdString();
    EXPECT_TRUE(frame.contains(QStringLiteral("\\u0001"))) << frame.toStdString();
    EXPECT_TRUE(frame.endsWith(QStringLiteral(R"("vpos":-200,"isAnonymous":true}})")));
    // Parsing the frame again shows that the escapes restore the exact text.
    const QJsonObject parsed = QJsonDocument::fromJson(frame.toUtf8()).object();
    EXPECT_EQ(parsed["data"].toObject()["text"].toString(), tricky);
}

} // namespace
