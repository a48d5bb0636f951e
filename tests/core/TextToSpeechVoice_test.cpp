// The system voice with the real QTextToSpeech engine and its speechd plugin,
// against a fake of the desktop's speech service on a Unix socket.

#include "EventLoopWait.h"
#include "FakeSpeechDispatcher.h"
#include "Infrastructures/TextToSpeechVoice.h"
#include "LogCapture.h"
#include "ManualScheduler.h"
#include "Managers/SpeechManager/SpeechManager.h"
#include "SpeechFakes.h"

#include <QCoreApplication>
#include <QProcess>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <chrono>

namespace {

double seconds(std::chrono::milliseconds duration)
{
    return std::chrono::duration<double>(duration).count();
}

// A window's speech manager whose engine always fails, so that every text is
// spoken by a real system voice timed by a manual clock.
struct FallbackSpeech
{
    FallbackSpeech()
    {
        SpeechManager::Environment environment;
        environment.makeAudioLoader = [this](const QString &text) {
            auto loader = loaders(text);
            std::static_pointer_cast<FakeAudioLoader>(loader)->immediateResult = AudioLoaderState::failed();
            return loader;
        };
        environment.audioOutput = std::make_shared<FakeAudioOutput>();
        environment.systemVoice = &voice;
        manager = std::make_unique<SpeechManager>(std::move(environment));
    }

    std::shared_ptr<ManualScheduler> clock = std::make_shared<ManualScheduler>();
    TextToSpeechVoice voice{clock};
    FakeAudioLoaderFactory loaders;
    std::unique_ptr<SpeechManager> manager;
};

bool took(const LogCapture &log, const QString &text)
{
    return log.contains(Logger::Level::debug, QStringLiteral("system voice took: ") + text);
}

bool began(const LogCapture &log, const QString &text)
{
    return log.contains(Logger::Level::debug, QStringLiteral("system voice speaking: ") + text);
}

TEST(TextToSpeechVoiceTest, AnUtteranceHoldsTheVoiceUntilTheServiceReportsItsEnd)
{
    FakeSpeechDispatcher service(FakeSpeechDispatcher::Behaviour::speaksToTheEnd);
    auto clock = std::make_shared<ManualScheduler>();
    TextToSpeechVoice voice(clock);
    const QString text = QStringLiteral("こんにちは");

    voice.speak(text, 0.5, 1.0);
    EXPECT_TRUE(voice.isSpeaking()) << "free before the service even had the text";
    ASSERT_TRUE(waitUntil([&] { return !voice.isSpeaking(); })) << "the reported end did not free the voice";
    EXPECT_EQ(service.spokenTexts(), QStringList{text});
    // The speechd plugin is the engine that reached the service.
    ASSERT_EQ(service.clientNames().size(), 1);
    EXPECT_TRUE(service.clientNames().first().endsWith(QStringLiteral(":QTextToSpeech:main")))
        << service.clientNames().first().toStdString();
}

// The service reports an utterance only some time after it took it; one that
// it never begins frees the voice once that allowance has passed.
TEST(TextToSpeechVoiceTest, AnUtteranceTheServiceNeverBeginsFreesTheVoiceAfterTheStartAllowance)
{
    FakeSpeechDispatcher service(FakeSpeechDispatcher::Behaviour::neverBegins);
    LogCapture log;
    auto clock = std::make_shared<ManualScheduler>();
    TextToSpeechVoice voice(clock);
    const QString text = QStringLiteral("始まらない");

    voice.speak(text, 0.5, 1.0);
    ASSERT_TRUE(waitUntil([&] { return took(log, text); }));
    clock->advance(seconds(TextToSpeechVoice::startAllowance) - 0.1);
    EXPECT_TRUE(voice.isSpeaking());
    clock->advance(0.2);
    EXPECT_FALSE(voice.isSpeaking());
    EXPECT_EQ(service.spokenTexts(), QStringList{text});
}

// Without a working sound output the service begins a text and never ends
// it. The utterance is stopped at its limit, which grows with its length,
// and the speech queue goes on with the next text.
TEST(TextToSpeechVoiceTest, AnUtteranceThatNeverEndsIsStoppedAtItsLimitAndTheNextTextIsSpoken)
{
    FakeSpeechDispatcher service(FakeSpeechDispatcher::Behaviour::beginsButNeverEnds);
    LogCapture log;
    FallbackSpeech speech;
    const QString shortText = QStringLiteral("短い");
    const QString longText = QStringLiteral("これは長めのコメントで読み終わるまでに時間がかかります");
    speech.manager->enqueue(shortText, std::nullopt, true);
    speech.manager->enqueue(longText, std::nullopt, true);

    speech.manager->dequeue();
    ASSERT_TRUE(waitUntil([&] { return began(log, shortText); }));
    const int cancels = service.cancelCount();
    const double shortLimit = seconds(TextToSpeechVoice::limitFor(shortText));
    speech.clock->advance(shortLimit - 0.1);
    speech.manager->dequeue();
    EXPECT_TRUE(speech.voice.isSpeaking());
    EXPECT_EQ(speech.manager->queuedTexts(), QStringList{longText}) << "the next text started too early";

    speech.clock->advance(0.2);
    EXPECT_FALSE(speech.voice.isSpeaking());
    ASSERT_TRUE(waitUntil([&] { return service.cancelCount() > cancels; })) << "the service was not told to stop";
    speech.manager->dequeue();
    ASSERT_TRUE(waitUntil([&] { return service.spokenTexts().size() == 2; }));
    EXPECT_EQ(service.spokenTexts(), (QStringList{shortText, longText}));

    ASSERT_TRUE(waitUntil([&] { return began(log, longText); }));
    speech.clock->advance(shortLimit + 0.1);
    EXPECT_TRUE(speech.voice.isSpeaking()) << "a long text was given the limit of a short one";
    speech.clock->advance(seconds(TextToSpeechVoice::limitFor(longText)) - shortLimit);
    EXPECT_FALSE(speech.voice.isSpeaking());
}

// Part of the test below, run in a process of its own: a regression hangs
// that process, not this one.
TEST(StuckSpeechServiceChild, TheEventLoopKeepsTurningAndTheProcessEnds)
{
    if (!qEnvironmentVariableIsSet("MIVOLTA_STUCK_SPEECH_SERVICE_CHILD"))
        GTEST_SKIP() << "runs as the child process of AStuckSpeechServiceHoldsNeitherTheWindowNorTheProgramsEnd";
    // The service stays stuck until the process has ended, as a real one
    // would: closing its socket would free the thread that waits for it.
    static FakeSpeechDispatcher &service = *new FakeSpeechDispatcher(FakeSpeechDispatcher::Behaviour::silent);
    FallbackSpeech speech;
    speech.manager->startManager();
    speech.manager->enqueue(QStringLiteral("一つ目"), std::nullopt, true);
    ASSERT_TRUE(waitUntil([&] { return service.connectionCount() == 1; }));

    // Comments keep arriving from the hand-off's background queue, and the
    // manager's timer keeps taking them, one per limit (all three texts are
    // of one length).
    const double limit = seconds(TextToSpeechVoice::limitFor(QStringLiteral("一つ目"))) + 0.1;
    QThreadPool handOff;
    for (const QString &text : {QStringLiteral("二つ目"), QStringLiteral("三つ目")}) {
        handOff.start([&speech, text] { speech.manager->enqueue(text, std::nullopt, true); });
        handOff.waitForDone();
        ASSERT_TRUE(waitUntil([&] { return speech.manager->queuedTexts() == QStringList{text}; }));
        speech.clock->advance(limit);
        ASSERT_TRUE(waitUntil([&] { return speech.manager->queuedTexts().isEmpty(); }))
            << "the next text was not taken after the limit of the stuck one";
    }
    EXPECT_EQ(service.connectionCount(), 1);
    EXPECT_TRUE(service.spokenTexts().isEmpty());
}

// A speech service that accepts the connection and never answers holds the
// thread that calls into it for good. The window's thread must go on, and
// quitting must not wait for that thread.
TEST(TextToSpeechVoiceTest, AStuckSpeechServiceHoldsNeitherTheWindowNorTheProgramsEnd)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MIVOLTA_STUCK_SPEECH_SERVICE_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=StuckSpeechServiceChild.TheEventLoopKeepsTurningAndTheProcessEnds")});
    ASSERT_TRUE(child.waitForStarted());
    if (!child.waitForFinished(60000)) {
        child.kill();
        child.waitForFinished();
        FAIL() << "the process hung and was killed";
    }
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
}

// A window's speech manager holds the shared voice from its creation and asks
// it on every tick whether it speaks; neither may start the desktop's speech
// service, which only a fallback utterance needs.
TEST(TextToSpeechVoiceTest, TheSharedVoiceReachesNoServiceBeforeItsFirstUtterance)
{
    FakeSpeechDispatcher service(FakeSpeechDispatcher::Behaviour::speaksToTheEnd);
    FakeAudioLoaderFactory loaders;
    SpeechManager::Environment environment;
    environment.makeAudioLoader = [&loaders](const QString &text) { return loaders(text); };
    environment.audioOutput = std::make_shared<FakeAudioOutput>();
    SpeechManager manager(std::move(environment));
    manager.dequeue();
    manager.dequeue();

    EXPECT_FALSE(SystemVoice::shared().isSpeaking());
    EXPECT_EQ(service.connectionCount(), 0);
}

} // namespace
