/*
 * Runs the speech queue against an HTTP speech engine on loopback and checks what reaches the fake
 * sound device and the fake system voice. Comments go in through enqueue, ticks of dequeue move
 * loading and playing on, and the engine's answer decides the outcome: a clip is played, a missing
 * answer falls back to the system voice, and unplayable bytes are skipped. The manager isn't
 * started here, so the queue advances only inside tickUntil.
 */
#include "FakeSpeechEngine.h"
#include "LogCapture.h"
#include "Managers/SpeechManager/SpeechManager.h"
#include "SpeechFakes.h"

#include <QThreadPool>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace {

// The manager with its real loaders, cache and engine client against the
// engine on loopback; only the sound device and the system voice are fakes.
class SpeechManagerEngineTest : public ::testing::Test
{
protected:
    SpeechManagerEngineTest()
    {
        SpeechManager::Environment environment;
        environment.audioOutput = output;
        environment.systemVoice = &voice;
        manager = std::make_unique<SpeechManager>(std::move(environment));
        manager->setVoiceVolume(100);
    }

    // Ticks until `done` holds, letting sounds end between ticks.
    bool tickUntil(const std::function<bool()> &done)
    {
        // qWaitFor runs the event loop between checks, so network answers can arrive; after 5000
        // ms it gives up and returns false.
        return QTest::qWaitFor([&] {
            output->playing = false;
            voice.speaking = false;
            manager->dequeue();
            return done();
        }, 5000);
    }

    LogCapture log;
    FakeSpeechEngine engine;
    std::shared_ptr<FakeAudioOutput> output = std::make_shared<FakeAudioOutput>();
    FakeSystemVoice voice;
    // Declared last and so destroyed first, while the voice it points to still exists.
    std::unique_ptr<SpeechManager> manager;
};

TEST_F(SpeechManagerEngineTest, EngineAudioIsPlayedForCommentsQueuedFromBackgroundThreads)
{
    QThreadPool pool;
    for (int i = 0; i < 3; ++i)
        pool.start([this, i] { manager->enqueue(QStringLiteral("エンジン読み上げ%1").arg(i), std::nullopt, true); });
    pool.waitForDone();
    ASSERT_TRUE(tickUntil([&] { return output->clips.size() == 3; }));
    EXPECT_TRUE(voice.utterances.empty());
    EXPECT_EQ(engine.server().requests(QStringLiteral("/synthesis")).size(), 3);
}

TEST_F(SpeechManagerEngineTest, AStoppedEngineFallsBackToTheSystemVoice)
{
    engine.stop();
    manager->enqueue(QStringLiteral("エンジン停止中の一"), std::nullopt, true);
    manager->enqueue(QStringLiteral("エンジン停止中の二"), std::nullopt, true);
    ASSERT_TRUE(tickUntil([&] { return voice.utterances.size() == 2; }));
    EXPECT_FLOAT_EQ(voice.utterances[0].rate, 0.5f);
    EXPECT_FLOAT_EQ(voice.utterances[0].volume, 1.0f);
    EXPECT_TRUE(output->clips.isEmpty());
}

TEST_F(SpeechManagerEngineTest, EmptyAndUnplayableAnswersDoNotStopTheQueue)
{
    // The answers are used in order, one per synthesis request: 204 without a body makes the
    // system voice speak the first text, the garbage drops the second, and the third gets a
    // playable clip.
    engine.synthesis().respond(FakeHttpResponse::status(204));
    engine.synthesis().respond(FakeHttpResponse::bytes(200, "garbage, not a clip"));
    manager->enqueue(QStringLiteral("空の答え"), std::nullopt, true);
    manager->enqueue(QStringLiteral("壊れた答え"), std::nullopt, true);
    manager->enqueue(QStringLiteral("正しい答え"), std::nullopt, true);
    ASSERT_TRUE(tickUntil([&] { return output->clips.size() == 1; }));
    ASSERT_EQ(voice.utterances.size(), 1u);
    EXPECT_EQ(voice.utterances[0].text, QStringLiteral("空の答え"));
    EXPECT_TRUE(log.messages(Logger::Level::error).filter(QStringLiteral("unplayable audio for [壊れた答え]")).size() == 1);
}

} // namespace
