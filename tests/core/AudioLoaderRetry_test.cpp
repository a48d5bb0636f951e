/*
 * Drives the audio loader against a fake speech engine that can break connections, answer with an
 * error or not run at all. The first test compares states, request counts and log messages for
 * each kind of failure. The second checks who keeps the loader alive between a failed request and
 * its retry. Both shorten the retry delay and pump the event loop until the outcome is known.
 */
#include "FakeSpeechEngine.h"
#include "LogCapture.h"
#include "Managers/SpeechManager/AudioCacher.h"
#include "Managers/SpeechManager/AudioLoader.h"
#include "Managers/VoicevoxWrapper/VoicevoxWrapper.h"

#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace {

using Kind = AudioLoaderState::Kind;

// The loader's retry decisions against the engine on loopback.
TEST(AudioLoaderRetryTest, OnlyALostConnectionIsRetriedThreeTimes)
{
    // Nine lost answers are more than the loader can use up: one first request and three retries
    // make four queries, and then it gives up.
    const struct {
        const char *what;
        int lostAnswers;         // broken exchanges before the engine answers
        bool refuses;            // the engine is not running
        bool internalError;      // the engine answers 500
        Kind outcome;
        int audioQueries;        // requests that reach the engine
        QStringList retryLogs;
        QString finalLog;
    } cases[] = {
        {"answers", 0, false, false, Kind::loaded, 1, {}, {}},
        {"lost once", 1, false, false, Kind::loaded, 2, {QStringLiteral("Retrying: 0/3 [再試行]")}, {}},
        {"always lost", 9, false, false, Kind::failed, 4,
         {QStringLiteral("Retrying: 0/3 [再試行]"), QStringLiteral("Retrying: 1/3 [再試行]"),
          QStringLiteral("Retrying: 2/3 [再試行]")},
         QStringLiteral("Finished as failed: 3/3 [再試行]")},
        {"refused", 0, true, false, Kind::failed, 0, {}, QStringLiteral("Finished as failed: 0/3 [再試行]")},
        {"internal", 0, false, true, Kind::failed, 1, {}, QStringLiteral("Finished as failed: 0/3 [再試行]")},
    };
    // Each case gets its own log, engine and cache, so neither counts nor clips carry over.
    for (const auto &c : cases) {
        LogCapture log;
        FakeSpeechEngine engine;
        // Broken exchanges are queued ahead of the real answer. With one of them the first query
        // is lost and the second succeeds, giving two queries and one retry message.
        for (int i = 0; i < c.lostAnswers; ++i)
            engine.audioQuery().respond(FakeSpeechEngine::lostConnection());
        if (c.internalError)
            engine.audioQuery().respond(FakeHttpResponse::json(500, R"({"detail":"x"})"));
        if (c.refuses)
            engine.stop();

        AudioCacher cacher;
        auto loader = AudioLoader::create(QStringLiteral("再試行"), VoicevoxWrapper::create(), cacher, 10);
        loader->setRetryDelay(std::chrono::milliseconds(20));
        std::vector<Kind> heard;
        loader->setListener([&](const AudioLoaderState &state) { heard.push_back(state.kind()); });
        loader->startLoad(1.0f, 1.0f, 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !loader->state().is(Kind::loading); }, 5000)) << c.what;

        // Setting the listener reports notLoaded at once. Retries add no further loading state, so
        // the list has three entries however many requests were sent.
        EXPECT_EQ(heard, (std::vector<Kind>{Kind::notLoaded, Kind::loading, c.outcome})) << c.what;
        EXPECT_EQ(engine.server().requests(QStringLiteral("/audio_query")).size(), c.audioQueries) << c.what;
        QStringList retries;
        // Collecting by prefix checks the number and order of retries, not just their presence.
        for (const QString &message : log.messages(Logger::Level::debug)) {
            if (message.startsWith(QStringLiteral("Retrying: ")))
                retries << message;
        }
        EXPECT_EQ(retries, c.retryLogs) << c.what;
        if (!c.finalLog.isEmpty()) {
            EXPECT_TRUE(log.contains(Logger::Level::debug, c.finalLog)) << c.what;
        }
        // The message must appear when the engine refuses connections and in no other case.
        EXPECT_EQ(log.contains(Logger::Level::debug, QStringLiteral("Seems voicevox app is not available.")), c.refuses)
            << c.what;
    }
}

TEST(AudioLoaderRetryTest, APendingRetryKeepsTheLoaderUntilItIsSent)
{
    FakeSpeechEngine engine;
    engine.audioQuery().respond(FakeSpeechEngine::lostConnection());
    AudioCacher cacher;
    std::weak_ptr<AudioLoader> weak;
    {
        auto loader = AudioLoader::create(QStringLiteral("保持"), VoicevoxWrapper::create(), cacher, 10);
        loader->setRetryDelay(std::chrono::milliseconds(50));
        weak = loader;
        loader->startLoad(1.0f, 1.0f, 0);
        ASSERT_TRUE(engine.server().waitForRequests(1));
        // The local pointer is one reference, so a count above one shows that the retry is queued.
        // Leaving the block earlier could destroy the loader first.
        ASSERT_TRUE(QTest::qWaitFor([&] { return weak.use_count() > 1; }, 5000)); // the retry holds it
    }
    // The second request is sent after the local pointer is gone. The loader must then expire, so
    // the retry may not hold it for good.
    ASSERT_TRUE(engine.server().waitForRequests(2));
    EXPECT_TRUE(QTest::qWaitFor([&] { return weak.expired(); }, 5000));
}

} // namespace
