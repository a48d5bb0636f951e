/*
 * Runs VoicevoxWrapper against a fake speech engine and checks what the client sends, what it
 * hands back and on which thread. A case sets the fake's answers or stops it, starts a request
 * with the handler of an Outcome, and waits while the event loop runs. The result is then read
 * beside the requests the engine recorded and, in some cases, the log. Speech takes two steps, an
 * audio query and then a synthesis, so the number of requests shows how far a failing case got.
 * Tables of cases build a new engine and client for each row, so no answer or count carries over.
 */
#include "EventLoopWait.h"
#include "FakeSpeechEngine.h"
#include "Infrastructures/Http/HttpSession.h"
#include "LogCapture.h"
#include "Managers/VoicevoxWrapper/VoicevoxWrapper.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QThread>
#include <QThreadPool>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <limits>

namespace {

using SpeakersResult = VoicevoxWrapperType::SpeakersResult;
using AudioResult = VoicevoxWrapperType::AudioResult;

// Gives the engine's two synthesis steps the answers a case names; a step
// with none keeps the engine's own good answer.
void answerSynthesisSteps(FakeSpeechEngine &engine, const std::optional<FakeHttpResponse> &audioQuery,
                          const std::optional<FakeHttpResponse> &synthesis)
{
    if (audioQuery)
        engine.audioQuery().respond(*audioQuery);
    if (synthesis)
        engine.synthesis().respond(*synthesis);
}

// Catches the answer of a request and notes which thread brought it. The handler keeps a pointer
// to this object, so an Outcome has to stay where it is and outlive any callback that can still
// come. An empty result means that no callback has run yet.
template <class Result>
struct Outcome
{
    std::optional<Result> result;
    bool onMainThread = false;

    auto handler()
    {
        return [this](const Result &r) {
            result = r;
            onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        };
    }
    bool wait(int timeoutMs = 5000)
    {
        // qWaitFor processes events while it waits, which a callback on the main thread needs; a
        // plain sleep would hold it up until the time ran out.
        return QTest::qWaitFor([this] { return result.has_value(); }, timeoutMs);
    }
};

// A success gives none, and none equals no error value, so comparing this with an expected error
// also fails when audio came back.
std::optional<VoicevoxWrapperError> errorOf(const AudioResult &result)
{
    if (const auto *error = std::get_if<VoicevoxWrapperError>(&result))
        return *error;
    return std::nullopt;
}

TEST(VoicevoxWrapperTest, SpeakerListIsFlattenedInAnswerOrder)
{
    FakeSpeechEngine engine;
    Outcome<SpeakersResult> outcome;
    const auto client = VoicevoxWrapper::create();
    client->requestSpeakers(outcome.handler());
    ASSERT_TRUE(outcome.wait());
    const auto *speakers = std::get_if<QList<VoicevoxSpeaker>>(&*outcome.result);
    ASSERT_TRUE(speakers);
    // One item per style, not per speaker: the first speaker's two styles give two items with its
    // name repeated. The ids run 2, 0, 3, so a list sorted by id would fail here.
    EXPECT_EQ(*speakers, (QList<VoicevoxSpeaker>{{2, QStringLiteral("四国めたん - ノーマル [2]")},
                                                 {0, QStringLiteral("四国めたん - あまあま [0]")},
                                                 {3, QStringLiteral("ずんだもん - ノーマル [3]")}}));
    const FakeHttpRequest request = engine.server().requests().at(0);
    EXPECT_EQ(request.target, QByteArray("/speakers"));
    EXPECT_EQ(request.header("Content-Type"), QByteArray("application/json"));
}

TEST(VoicevoxWrapperTest, SpeakerListFailures)
{
    // An empty list and a speaker with no styles are good answers with 0 items, while one bad
    // style turns the whole list into an error. The row with status 500 has a body that would
    // parse as an empty list, so it passes only if the status is heeded.
    const struct {
        const char *what;
        std::optional<FakeHttpResponse> answer; // none: the engine is not running
        std::variant<int, VoicevoxWrapperError> expected; // int: item count
    } cases[] = {
        {"empty list", FakeHttpResponse::json(200, "[]"), 0},
        {"a speaker without styles", FakeHttpResponse::json(200, R"([{"name":"a","styles":[]}])"), 0},
        {"a style without id", FakeHttpResponse::json(200, R"([{"name":"a","styles":[{"name":"b"}]}])"),
         VoicevoxWrapperError::internal},
        {"a fractional id", FakeHttpResponse::json(200, R"([{"name":"a","styles":[{"name":"b","id":1.5}]}])"),
         VoicevoxWrapperError::internal},
        {"not JSON", FakeHttpResponse::text(200, "<html>"), VoicevoxWrapperError::internal},
        {"an object", FakeHttpResponse::json(200, "{}"), VoicevoxWrapperError::internal},
        {"no content", FakeHttpResponse::status(204), VoicevoxWrapperError::internal},
        {"internal error", FakeHttpResponse::json(500, "[]"), VoicevoxWrapperError::internal},
        {"lost", FakeSpeechEngine::lostConnection(), VoicevoxWrapperError::lostConnection},
        {"not running", std::nullopt, VoicevoxWrapperError::couldNotConnect},
    };
    for (const auto &c : cases) {
        FakeSpeechEngine engine;
        if (c.answer)
            engine.speakers().respond(*c.answer);
        else
            engine.stop();
        Outcome<SpeakersResult> outcome;
        const auto client = VoicevoxWrapper::create();
        client->requestSpeakers(outcome.handler());
        ASSERT_TRUE(outcome.wait()) << c.what;
        if (const int *count = std::get_if<int>(&c.expected)) {
            const auto *speakers = std::get_if<QList<VoicevoxSpeaker>>(&*outcome.result);
            ASSERT_TRUE(speakers) << c.what;
            EXPECT_EQ(speakers->size(), *count) << c.what;
        } else {
            EXPECT_EQ(std::get<VoicevoxWrapperError>(*outcome.result), std::get<VoicevoxWrapperError>(c.expected))
                << c.what;
        }
    }
}

TEST(VoicevoxWrapperTest, SynthesisSendsTheQueryBackWithTheReplacedFactors)
{
    LogCapture log;
    FakeSpeechEngine engine;
    const QString text = QStringLiteral("a&b=c d/e?f+#草");
    Outcome<AudioResult> outcome;
    const auto client = VoicevoxWrapper::create();
    client->requestAudioQuery({text, 1.35f, 0.5f, 3}, outcome.handler());
    ASSERT_TRUE(outcome.wait());
    ASSERT_FALSE(errorOf(*outcome.result));
    EXPECT_EQ(std::get<QByteArray>(*outcome.result), FakeSpeechEngine::clip());

    const auto requests = engine.server().requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].method, QByteArray("POST"));
    // A bare & would start a new parameter and a bare # would end the query, so these are escaped,
    // as are = and +. The / and ? may stand in a query as they are. The last character goes out as
    // its three UTF-8 bytes, E8 8D 89.
    EXPECT_EQ(requests[0].target, QByteArray("/audio_query?text=a%26b%3Dc%20d/e?f%2B%23%E8%8D%89&speaker=3"));
    EXPECT_TRUE(requests[0].body.isEmpty());
    EXPECT_EQ(requests[1].method, QByteArray("POST"));
    EXPECT_EQ(requests[1].target, QByteArray("/synthesis?speaker=3"));
    EXPECT_EQ(requests[1].header("Content-Type"), QByteArray("application/json"));

    QJsonObject expected = FakeSpeechEngine::audioQueryFor(text);
    // The float 1.35f widened to a double is about 1.35000002, which does not equal this 1.35, so
    // the client has to pass on the short decimal and not the widened value. 0.5 is exact in both
    // types.
    expected.insert(QStringLiteral("speedScale"), 1.35);
    expected.insert(QStringLiteral("volumeScale"), 0.5);
    EXPECT_EQ(QJsonDocument::fromJson(requests[1].body).object(), expected);
    EXPECT_TRUE(requests[1].body.contains("\"speedScale\":1.35"));
    EXPECT_FALSE(requests[1].body.contains('\n'));

    EXPECT_TRUE(log.contains(Logger::Level::debug, text + QStringLiteral(", 1.35, 3")));
    // arg applies to the last literal only, as a member call binds tighter than +, so the spoken
    // text is not searched for place markers.
    EXPECT_TRUE(log.contains(Logger::Level::debug, QStringLiteral("[") + text + QStringLiteral("] [%1 bytes]").arg(FakeSpeechEngine::clip().size())));
}

TEST(VoicevoxWrapperTest, SynthesisFailures)
{
    // A status of 200 is not enough for success: the query has to be a JSON object and the clip
    // has to have bytes. A dropped connection keeps its own error at either step.
    const struct {
        const char *what;
        std::optional<FakeHttpResponse> audioQuery;
        std::optional<FakeHttpResponse> synthesis;
        VoicevoxWrapperError expected;
        // 1 means the client stopped after the query; 2 means the synthesis was sent as well.
        int requests; // that reach the engine
    } cases[] = {
        {"synthesis internal error", {}, FakeHttpResponse::json(500, "{}"), VoicevoxWrapperError::internal, 2},
        {"query internal error", FakeHttpResponse::json(500, "{}"), {}, VoicevoxWrapperError::internal, 1},
        {"query not an object", FakeHttpResponse::json(200, "[1,2]"), {}, VoicevoxWrapperError::internal, 1},
        {"query garbage", FakeHttpResponse::text(200, "\x01\x02garbage"), {}, VoicevoxWrapperError::internal, 1},
        {"query lost", FakeSpeechEngine::lostConnection(), {}, VoicevoxWrapperError::lostConnection, 1},
        {"synthesis lost", {}, FakeSpeechEngine::lostConnection(), VoicevoxWrapperError::lostConnection, 2},
        {"synthesis empty", {}, FakeHttpResponse::bytes(200, {}), VoicevoxWrapperError::internal, 2},
        {"synthesis no content", {}, FakeHttpResponse::status(204), VoicevoxWrapperError::internal, 2},
    };
    for (const auto &c : cases) {
        LogCapture log;
        FakeSpeechEngine engine;
        answerSynthesisSteps(engine, c.audioQuery, c.synthesis);
        Outcome<AudioResult> outcome;
        const auto client = VoicevoxWrapper::create();
        client->requestAudioQuery({QStringLiteral("失敗"), 1.0f, 1.0f, 0}, outcome.handler());
        ASSERT_TRUE(outcome.wait()) << c.what;
        EXPECT_EQ(errorOf(*outcome.result), c.expected) << c.what;
        EXPECT_EQ(engine.server().requestCount(), c.requests) << c.what;
        EXPECT_TRUE(outcome.onMainThread) << c.what;
    }
}

// JSON has no number for these: the query is not sent back with null in
// their place.
TEST(VoicevoxWrapperTest, FactorsThatJsonCannotCarryFailBeforeSynthesis)
{
    const float infinity = std::numeric_limits<float>::infinity();
    const struct {
        const char *what;
        float speedScale;
        float volumeScale;
    } cases[] = {
        {"speed not a number", std::numeric_limits<float>::quiet_NaN(), 1.0f},
        {"infinite volume", 1.0f, infinity},
        {"negative infinite speed", -infinity, 1.0f},
    };
    for (const auto &c : cases) {
        LogCapture log;
        FakeSpeechEngine engine;
        Outcome<AudioResult> outcome;
        const auto client = VoicevoxWrapper::create();
        client->requestAudioQuery({QStringLiteral("数値"), c.speedScale, c.volumeScale, 0}, outcome.handler());
        ASSERT_TRUE(outcome.wait()) << c.what;
        EXPECT_EQ(errorOf(*outcome.result), VoicevoxWrapperError::internal) << c.what;
        // The query does go out, as the factors are put in only afterwards; what must be absent is
        // the second step.
        EXPECT_EQ(engine.server().requests(QStringLiteral("/synthesis")).size(), 0) << c.what;
        const QByteArray query = QJsonDocument(FakeSpeechEngine::audioQueryFor(QStringLiteral("数値")))
                                     .toJson(QJsonDocument::Compact);
        EXPECT_TRUE(log.contains(Logger::Level::debug,
                                 QStringLiteral("Failed to make audio query data. %1 bytes").arg(query.size())))
            << c.what;
    }
}

// JSON answers are refused past a few megabytes, a clip only past tens; an
// engine port that never stops sending fails instead of filling memory.
TEST(VoicevoxWrapperTest, AnswersAreHeldToTheSizeTheirKindCanHave)
{
    // Valid JSON with blanks between the braces, 5,242,882 bytes in all. It would parse as an
    // empty object, so a failure points to its size and not its syntax.
    const QByteArray fiveMegabytesOfJson = "{" + QByteArray(5 * 1024 * 1024, ' ') + "}";
    const QByteArray twentyMegabyteClip(20 * 1024 * 1024, '\0');
    // The endless rows send this again and again, so they end only when the client gives up or the
    // wait runs out.
    const QByteArray piece(64 * 1024, ' ');
    const struct {
        const char *what;
        std::optional<FakeHttpResponse> audioQuery;
        std::optional<FakeHttpResponse> synthesis;
        std::optional<qsizetype> clipSize; // none: fails as internal
    } cases[] = {
        {"large query", FakeHttpResponse::json(200, fiveMegabytesOfJson), {}, std::nullopt},
        {"endless query", FakeHttpResponse::stream().flood(piece), {}, std::nullopt},
        {"long clip", {}, FakeHttpResponse::bytes(200, twentyMegabyteClip, "audio/wav"), twentyMegabyteClip.size()},
        {"endless clip", {}, FakeHttpResponse::stream().flood(piece), std::nullopt},
    };
    for (const auto &c : cases) {
        LogCapture log;
        FakeSpeechEngine engine;
        answerSynthesisSteps(engine, c.audioQuery, c.synthesis);
        Outcome<AudioResult> outcome;
        const auto client = VoicevoxWrapper::create();
        client->requestAudioQuery({QStringLiteral("長さ"), 1.0f, 1.0f, 0}, outcome.handler());
        ASSERT_TRUE(outcome.wait(20000)) << c.what;
        if (c.clipSize) {
            const auto *clip = std::get_if<QByteArray>(&*outcome.result);
            ASSERT_TRUE(clip) << c.what;
            EXPECT_EQ(clip->size(), *c.clipSize) << c.what;
        } else {
            EXPECT_EQ(errorOf(*outcome.result), VoicevoxWrapperError::internal) << c.what;
        }
    }

    FakeSpeechEngine engine;
    // An array of blanks parses as an empty list, which counts as a success elsewhere, so an error
    // here shows that the size limit covers speakers too.
    engine.speakers().respond(FakeHttpResponse::json(200, "[" + QByteArray(5 * 1024 * 1024, ' ') + "]"));
    Outcome<SpeakersResult> speakers;
    const auto client = VoicevoxWrapper::create();
    client->requestSpeakers(speakers.handler());
    ASSERT_TRUE(speakers.wait(20000));
    EXPECT_TRUE(std::holds_alternative<VoicevoxWrapperError>(*speakers.result)) << "a speaker list of 5 MB";
}

TEST(VoicevoxWrapperTest, RefusedAndHangingEngines)
{
    {
        FakeSpeechEngine engine;
        engine.stop();
        Outcome<AudioResult> outcome;
        const auto client = VoicevoxWrapper::create();
        client->requestAudioQuery({QStringLiteral("不在"), 1.0f, 1.0f, 0}, outcome.handler());
        ASSERT_TRUE(outcome.wait());
        EXPECT_EQ(errorOf(*outcome.result), VoicevoxWrapperError::couldNotConnect);
    }
    {
        FakeSpeechEngine engine;
        engine.synthesis().respond(FakeHttpResponse::hangWithoutAnswer());
        Outcome<AudioResult> outcome;
        // 0.2 seconds is far under the 5 seconds of the wait below, so the client's own limit ends
        // the request first.
        const auto client = VoicevoxWrapper::create(0.2);
        client->requestAudioQuery({QStringLiteral("沈黙"), 1.0f, 1.0f, 0}, outcome.handler());
        ASSERT_TRUE(outcome.wait());
        // Running out of time counts as internal, not as a lost connection.
        EXPECT_EQ(errorOf(*outcome.result), VoicevoxWrapperError::internal);
    }
}

// The answer is held until the client is gone; once the session has finished
// the request, its completion has run and found nobody to tell.
TEST(VoicevoxWrapperTest, AReleasedClientCompletesNothing)
{
    FakeSpeechEngine engine;
    engine.audioQuery().respond(FakeHttpResponse::held());
    // Made by the test and shared with the client, so its request count can still be read when the
    // client is gone.
    const auto session = HttpSession::create();
    Outcome<AudioResult> outcome;
    // No variable keeps the client, so it is let go at the end of this statement, with the query
    // still unanswered.
    VoicevoxWrapper::create(VoicevoxWrapper::defaultTimeoutSeconds, session)
        ->requestAudioQuery({QStringLiteral("消える"), 1.0f, 1.0f, 0}, outcome.handler());
    const auto responder = engine.server().waitForHeldResponder();
    ASSERT_TRUE(responder);
    responder->sendHeaders(200, HttpHeaders{{"Content-Type", "application/json"}});
    // An object is an acceptable query, so a client still alive would go on to the synthesis; the
    // count of one request below depends on that.
    responder->sendChunk("{}");
    responder->endBody();
    // Without this wait the two checks below could pass merely because the answer had not come in
    // yet.
    ASSERT_TRUE(waitUntil([&] { return session->activeRequestCount() == 0; }));
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(engine.server().requestCount(), 1) << "no synthesis after the query";
}

TEST(VoicevoxWrapperTest, RequestsFromABackgroundThreadGoOutOnTheMainThread)
{
    FakeSpeechEngine engine;
    auto client = VoicevoxWrapper::create();
    Outcome<AudioResult> outcome;
    QThreadPool pool;
    pool.start([&] { client->requestAudioQuery({QStringLiteral("裏から"), 1.0f, 1.0f, 1}, outcome.handler()); });
    // The main thread is blocked here and handles no events, so a call that waited for it inside
    // the pool would never finish. Work handed to the main thread gets its turn in the wait below.
    pool.waitForDone();
    ASSERT_TRUE(outcome.wait());
    EXPECT_FALSE(errorOf(*outcome.result));
    EXPECT_TRUE(outcome.onMainThread);
}

} // namespace
