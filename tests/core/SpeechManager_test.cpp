/*
 * Drives the speech queue tick by tick with fake loaders, sound output and system voice, so that
 * no test needs an engine or a device. A text passes from enqueue, which rewrites and screens it,
 * to dequeue, which starts a load ahead of time and takes the next text when nothing sounds.
 * Finishing a loader by hand then leads to a clip, the system voice or a skip. Tests free the
 * queue by clearing output->playing or voice.speaking before the next tick. Start and stop are
 * posted, so they need settle before their effect shows.
 */
#include "EventLoopWait.h"
#include "Infrastructures/UserDefaults.h"
#include "LogCapture.h"
#include "Managers/SpeechManager/SpeechManager.h"
#include "SpeechFakes.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace {

// Each あ counts as one character and is left alone by the rewriting, so count is also the queued
// length that the speed and the limits work with.
QString letters(int count)
{
    return QStringLiteral("あ").repeated(count);
}

class SpeechManagerTest : public ::testing::Test
{
protected:
    SpeechManagerTest()
    {
        // The settings must be written before the manager is made, because it reads volume and
        // speaker on creation.
        UserDefaults::standard().setValue(QStringLiteral("CommentSpeechVolume"), 80);
        UserDefaults::standard().setValue(QStringLiteral("CommentSpeechVoicevoxSpeaker"), 3);
        SpeechManager::Environment environment;
        environment.makeAudioLoader = [this](const QString &text) { return loaders(text); };
        environment.audioOutput = output;
        environment.systemVoice = &voice;
        manager = std::make_unique<SpeechManager>(std::move(environment));
    }

    std::shared_ptr<FakeAudioLoader> loader(const QString &text) const { return loaders.loader(text); }

    // Lets the posted start and stop run.
    static void settle() { QCoreApplication::processEvents(); }

    LogCapture log;
    FakeAudioLoaderFactory loaders;
    std::shared_ptr<FakeAudioOutput> output = std::make_shared<FakeAudioOutput>();
    FakeSystemVoice voice;
    // The manager keeps a plain pointer to voice and a callback into loaders; as the last member
    // it is destroyed before both.
    std::unique_ptr<SpeechManager> manager;
};

TEST_F(SpeechManagerTest, ReadsSettingsAndClampsVolume)
{
    EXPECT_EQ(manager->voiceVolume().value, 80);
    EXPECT_EQ(manager->voiceSpeaker(), 3);
    manager->setVoiceVolume(250);
    EXPECT_EQ(manager->voiceVolume().value, 100);
    manager->setVoiceVolume(-5);
    EXPECT_EQ(manager->voiceVolume().value, 0);
    EXPECT_TRUE(log.contains(Logger::Level::debug, QStringLiteral("set volume: 0")));
}

TEST_F(SpeechManagerTest, QueuesRewrittenScreenedAndNamedTexts)
{
    manager->enqueue(QStringLiteral("草 www"), std::nullopt, true);
    manager->enqueue(QStringLiteral("初見です"), QStringLiteral("太郎"), true);
    // 101 letters are one over the limit, so the notice replaces the comment but the name stays in
    // front.
    manager->enqueue(letters(101), QStringLiteral("花子"), true);
    manager->enqueue(QStringLiteral("ようこそ"), QString(), true);
    EXPECT_EQ(manager->queuedTexts(),
              (QStringList{QStringLiteral("草 わらわら"), QStringLiteral("太郎、しょけんです"),
                           QStringLiteral("花子、コメント省略"), QStringLiteral("ようこそ")}));
}

TEST_F(SpeechManagerTest, DuplicateTestComparesCommentsWhateverTheName)
{
    // Twelve characters, so long enough for the duplicate test, which ignores texts of up to ten.
    const QString comment = QStringLiteral("おめでとうございます！！");
    manager->enqueue(comment, QStringLiteral("太郎"), true);
    manager->enqueue(comment, QStringLiteral("花子"), true);
    manager->enqueue(comment, std::nullopt, true);
    // Not remembered, but still screened against what was.
    const QString gift = QStringLiteral("ギフトを贈りました、ありがとう");
    manager->enqueue(gift, std::nullopt, false);
    manager->enqueue(gift, std::nullopt, false);
    // Ten characters are read however often they come.
    manager->enqueue(letters(10), std::nullopt, true);
    manager->enqueue(letters(10), std::nullopt, true);
    EXPECT_EQ(manager->queuedTexts(),
              (QStringList{QStringLiteral("太郎、") + comment, QStringLiteral("花子、コメント重複"),
                           QStringLiteral("コメント重複"), gift, gift, letters(10), letters(10)}));
}

TEST_F(SpeechManagerTest, TheThirtyFirstWaitingUtteranceResetsTheQueue)
{
    for (int i = 0; i < 30; ++i)
        manager->enqueue(QStringLiteral("コメント%1").arg(QChar(u'a' + i % 26)), std::nullopt, false);
    EXPECT_EQ(manager->queuedTexts().size(), 30);

    manager->enqueue(letters(100), std::nullopt, false);
    EXPECT_EQ(manager->queuedTexts(), QStringList{SpeechManager::resetNotice});
    EXPECT_FLOAT_EQ(manager->voiceSpeed().value, 1.0f);
}

TEST_F(SpeechManagerTest, ALoadInTheDroppedQueueHoldsBackPreloading)
{
    manager->enqueue(QStringLiteral("最初"), std::nullopt, false);
    output->playing = true; // nothing is taken while a clip sounds
    manager->dequeue();
    ASSERT_TRUE(loader(QStringLiteral("最初"))->state().is(AudioLoaderState::Kind::loading));
    for (int i = 0; i < 30; ++i)
        manager->enqueue(QStringLiteral("次%1").arg(i), std::nullopt, false);
    ASSERT_EQ(manager->queuedTexts(), QStringList{SpeechManager::resetNotice});

    // One load may run at a time, and the dropped one still counts, so the notice must wait for it
    // to finish before its own load starts.
    manager->dequeue();
    EXPECT_TRUE(loader(SpeechManager::resetNotice)->loads.empty());
    EXPECT_TRUE(log.contains(Logger::Level::debug, QStringLiteral("Audio load in trash q is in progress for [最初].")));

    loader(QStringLiteral("最初"))->finish(AudioLoaderState::loaded(makeWavClip()));
    manager->dequeue();
    EXPECT_EQ(loader(SpeechManager::resetNotice)->loads.size(), 1u);
}

TEST_F(SpeechManagerTest, AtMostOneLoadInFlightAndSixPreloaded)
{
    output->playing = true;
    for (int i = 0; i < 8; ++i)
        manager->enqueue(QStringLiteral("文%1").arg(i), std::nullopt, false);
    // Twelve ticks would be enough to load all eight texts one by one, so stopping at six shows
    // the limit and not a lack of time.
    for (int tick = 0; tick < 12; ++tick) {
        manager->dequeue();
        EXPECT_LE(loaders.loadingCount(), 1) << "tick " << tick;
        for (const auto &made : loaders.made) {
            if (made->state().is(AudioLoaderState::Kind::loading))
                made->finish(AudioLoaderState::loaded(makeWavClip()));
        }
    }
    int loaded = 0;
    for (const auto &made : loaders.made)
        loaded += made->state().is(AudioLoaderState::Kind::loaded) ? 1 : 0;
    EXPECT_EQ(loaded, 6);
    EXPECT_TRUE(loader(QStringLiteral("文6"))->loads.empty());
    EXPECT_TRUE(log.contains(Logger::Level::debug, QStringLiteral("Already preloaded enough audio.")));
    EXPECT_TRUE(manager->queuedTexts().size() == 8); // still sounding: nothing was taken
}

TEST_F(SpeechManagerTest, PlaysEngineAudioAndWaitsForItsEnd)
{
    manager->enqueue(QStringLiteral("一つ目"), std::nullopt, false);
    manager->enqueue(QStringLiteral("二つ目"), std::nullopt, false);
    manager->dequeue(); // preloads and takes the first, whose audio is on the way
    // The first text has been taken but has no audio yet, so this tick must not take the second.
    manager->dequeue();
    EXPECT_TRUE(output->clips.isEmpty());
    EXPECT_EQ(manager->queuedTexts(), QStringList{QStringLiteral("二つ目")});

    // The taken text plays as soon as its load finishes, with no further tick.
    loader(QStringLiteral("一つ目"))->finish(AudioLoaderState::loaded(makeWavClip(100)));
    ASSERT_EQ(output->clips.size(), 1);
    EXPECT_EQ(output->clips[0].frames.size(), 200);

    manager->dequeue(); // still sounding
    EXPECT_EQ(manager->queuedTexts().size(), 1);
    output->playing = false;
    // The second text hasn't been taken yet, so its finished load only waits; the next tick takes
    // and plays it.
    loader(QStringLiteral("二つ目"))->finish(AudioLoaderState::loaded(makeWavClip(50)));
    manager->dequeue();
    EXPECT_EQ(output->clips.size(), 2);
    EXPECT_TRUE(manager->queuedTexts().isEmpty());
    EXPECT_TRUE(voice.utterances.empty());
}

TEST_F(SpeechManagerTest, EngineFailureSpeaksWithTheSystemVoice)
{
    manager->setVoiceVolume(40);
    const QString first = QStringLiteral("い").repeated(50);
    manager->enqueue(first, std::nullopt, false);
    manager->enqueue(letters(100), std::nullopt, false);
    manager->dequeue(); // 150 characters in all: speed 1.5
    loader(first)->finish(AudioLoaderState::failed());
    ASSERT_EQ(voice.utterances.size(), 1u);
    EXPECT_EQ(voice.utterances[0].text, first);
    // Speed 1.5 becomes rate 0.625 and speed 1.0 becomes 0.5, so the rate rises more slowly than
    // the speed; volume 40 of 100 becomes 0.4.
    EXPECT_FLOAT_EQ(voice.utterances[0].rate, 0.625);
    EXPECT_FLOAT_EQ(voice.utterances[0].volume, 0.4);

    // While the shared voice speaks, nothing else starts.
    loader(letters(100))->finish(AudioLoaderState::failed());
    manager->dequeue();
    EXPECT_EQ(voice.utterances.size(), 1u);
    voice.speaking = false;
    manager->dequeue();
    ASSERT_EQ(voice.utterances.size(), 2u);
    EXPECT_FLOAT_EQ(voice.utterances[1].rate, 0.5); // 100 alone: speed 1.0
}

TEST_F(SpeechManagerTest, UnplayableAudioIsSkippedAndTheNextFollows)
{
    manager->enqueue(QStringLiteral("壊れた"), std::nullopt, false);
    manager->enqueue(QStringLiteral("正常"), std::nullopt, false);
    manager->dequeue();
    // The load itself succeeded, so there is no fallback to the system voice: bytes that can't be
    // parsed as a clip are dropped and the queue moves on.
    loader(QStringLiteral("壊れた"))->finish(AudioLoaderState::loaded("<html>not audio</html>"));
    EXPECT_TRUE(output->clips.isEmpty());
    EXPECT_TRUE(voice.utterances.empty());

    // immediateResult makes the load answer inside the tick that starts it, so a single dequeue
    // loads, takes and plays the text.
    loader(QStringLiteral("正常"))->immediateResult = AudioLoaderState::loaded(makeWavClip());
    manager->dequeue();
    EXPECT_EQ(output->clips.size(), 1);
}

TEST_F(SpeechManagerTest, SpeedStepsWithTheQueuedLengthAndFallsOnlyWhenNothingWaits)
{
    const struct {
        std::vector<int> enqueued; // lengths enqueued before the tick
        float speed;               // after the tick takes the first
    } ticks[] = {
        {{100}, 1.0f},      // 100 in all
        {{50, 100}, 1.5f},  // 50 taken, 100 waiting
        {{100, 100}, 2.0f}, // 300 in all
        {{30}, 2.0f},       // 230 in all
        {{}, 2.0f},         // 130 in all: would be 1.3, but text still waits
        {{}, 1.0f},         // 30 alone: the speed falls back
    };
    int tickNumber = 0;
    for (const auto &tick : ticks) {
        ++tickNumber;
        for (int length : tick.enqueued)
            manager->enqueue(letters(length), std::nullopt, false);
        // Loads that fail at once send the taken text to the system voice within the same tick, so
        // one tick uses up exactly one text.
        for (const auto &made : loaders.made) {
            if (made->state().is(AudioLoaderState::Kind::notLoaded))
                made->immediateResult = AudioLoaderState::failed();
        }
        voice.speaking = false;
        manager->dequeue();
        EXPECT_FLOAT_EQ(manager->voiceSpeed().value, tick.speed) << "tick " << tickNumber;
    }
    EXPECT_TRUE(manager->queuedTexts().isEmpty());
}

TEST_F(SpeechManagerTest, LoadsWithTheEngineFactorsOfTheMoment)
{
    manager->setVoiceVolume(50);
    manager->setVoiceSpeaker(7);
    manager->enqueue(letters(50), std::nullopt, false);
    manager->enqueue(letters(100), std::nullopt, false);
    output->playing = true;
    manager->dequeue(); // preload of the first at speed 1.0
    output->playing = false;
    loader(letters(50))->finish(AudioLoaderState::failed());
    manager->dequeue(); // takes the first: speed 1.5; preloads the second first
    const auto &second = loader(letters(100))->loads;
    ASSERT_EQ(second.size(), 1u);
    EXPECT_FLOAT_EQ(second[0].speedScale, 1.0f);
    EXPECT_FLOAT_EQ(second[0].volumeScale, 0.5f);
    EXPECT_EQ(second[0].speaker, 7);
    EXPECT_FLOAT_EQ(manager->voiceSpeed().value, 1.5f);

    // A load started when an utterance is taken uses the new speed.
    manager->enqueue(letters(60), std::nullopt, false);
    manager->enqueue(letters(90), std::nullopt, false);
    loader(letters(100))->finish(AudioLoaderState::failed());
    voice.speaking = false;
    manager->dequeue(); // takes 100 (speed 2.0 with 150 waiting), preload starts 60 at 1.5 first
    // Speed 1.5 reaches the engine as 1.35 while 1.0 stays 1.0, so this factor isn't the voice
    // speed itself.
    EXPECT_FLOAT_EQ(loader(letters(60))->loads.at(0).speedScale, 1.35f);
}

TEST_F(SpeechManagerTest, StartAndStopTakeEffectInCallOrder)
{
    manager->startManager();
    manager->startManager();
    settle();
    EXPECT_TRUE(manager->isStarted());
    EXPECT_EQ(log.messages(Logger::Level::debug).count(QStringLiteral("started speech manager.")), 1);

    // Both calls are posted and run in order at settle, so the last one decides: stop then start
    // leaves it running, start then stop leaves it stopped.
    manager->stopManager();
    manager->startManager();
    settle();
    EXPECT_TRUE(manager->isStarted());

    manager->startManager();
    manager->stopManager();
    settle();
    EXPECT_FALSE(manager->isStarted());
}

TEST_F(SpeechManagerTest, AudioArrivingAfterStopIsNotPlayedAndALaterStartSpeaks)
{
    manager->startManager();
    settle();
    manager->enqueue(QStringLiteral("止める前"), std::nullopt, true);
    manager->dequeue();
    // Keeps the old loader at hand, because the same text gets a new loader after the restart.
    auto before = loader(QStringLiteral("止める前"));
    ASSERT_TRUE(before->state().is(AudioLoaderState::Kind::loading));

    manager->stopManager();
    settle();
    // Both outcomes are delivered because either would make a sound without the stop: a clip from
    // the first, the system voice from the second.
    before->finish(AudioLoaderState::loaded(makeWavClip()));
    before->finish(AudioLoaderState::failed());
    EXPECT_TRUE(output->clips.isEmpty());
    EXPECT_TRUE(voice.utterances.empty());
    EXPECT_TRUE(manager->queuedTexts().isEmpty());

    manager->startManager();
    settle();
    manager->enqueue(QStringLiteral("止める前"), std::nullopt, true); // forgotten: no duplicate
    loader(QStringLiteral("止める前"))->immediateResult = AudioLoaderState::loaded(makeWavClip());
    manager->dequeue();
    EXPECT_EQ(output->clips.size(), 1);
}

TEST_F(SpeechManagerTest, TheTimerReadsTheQueue)
{
    manager->enqueue(QStringLiteral("タイマー"), std::nullopt, false);
    // Set before the start, so that whichever timer tick comes first finds the answer ready; the
    // test itself makes no call to dequeue.
    loader(QStringLiteral("タイマー"))->immediateResult = AudioLoaderState::failed();
    manager->startManager();
    ASSERT_TRUE(waitUntil([&] { return int(voice.utterances.size()) == 1; }, 2000));
    manager->stopManager();
    settle();
}

TEST_F(SpeechManagerTest, EnqueuesFromManyThreadsAreAllKept)
{
    QThreadPool pool;
    pool.setMaxThreadCount(4);
    // 24 stays under the 30 that may wait, so no reset hides a lost text; the order among threads
    // is left unchecked.
    for (int i = 0; i < 24; ++i)
        pool.start([this, i] { manager->enqueue(QStringLiteral("並行%1").arg(i), std::nullopt, true); });
    pool.waitForDone();
    EXPECT_EQ(manager->queuedTexts().size(), 24);
}

} // namespace
