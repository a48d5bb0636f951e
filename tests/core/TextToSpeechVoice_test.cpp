#include "Infrastructures/TextToSpeechVoice.h"
#include "Managers/SpeechManager/SpeechManager.h"
#include "SpeechFakes.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <chrono>

namespace {

// When the system voice counts as speaking. The engine reports an utterance
// only some time after it was handed over: a queue that took the voice for
// free in between would start the next utterance and cut this one off. (No
// engine is created here: it would start a speech service that outlives the
// test.)
TEST(TextToSpeechVoiceTest, AnUtteranceSoundsFromItsHandOverUntilTheEngineHasSpokenIt)
{
    using std::chrono::milliseconds;
    const milliseconds allowance = TextToSpeechVoice::startAllowance;
    struct Case
    {
        const char *what;
        QTextToSpeech::State state;
        bool awaitingStart;
        milliseconds sinceSay;
        bool speaking;
    };
    const Case cases[] = {
        {"just handed over, engine not begun", QTextToSpeech::Ready, true, milliseconds{0}, true},
        {"engine still not begun within the allowance", QTextToSpeech::Ready, true, allowance - milliseconds{1},
         true},
        {"engine never began", QTextToSpeech::Ready, true, allowance, false},
        {"engine speaking", QTextToSpeech::Speaking, false, milliseconds{500}, true},
        {"engine spoke it and is ready again", QTextToSpeech::Ready, false, milliseconds{100}, false},
        {"engine failed", QTextToSpeech::Error, true, milliseconds{0}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TextToSpeechVoice::stillSpeaking(c.state, c.awaitingStart, c.sinceSay), c.speaking) << c.what;
}

// A window's speech manager holds the shared voice from its creation and asks
// it on every tick whether it speaks; neither may start the desktop's speech
// service, which only a fallback utterance needs.
TEST(TextToSpeechVoiceTest, TheSharedVoiceStartsNoEngineBeforeItsFirstUtterance)
{
    FakeAudioLoaderFactory loaders;
    SpeechManager::Environment environment;
    environment.makeAudioLoader = [&loaders](const QString &text) { return loaders(text); };
    environment.audioOutput = std::make_shared<FakeAudioOutput>();
    SpeechManager manager(std::move(environment));
    manager.dequeue();
    manager.dequeue();

    EXPECT_FALSE(SystemVoice::shared().isSpeaking());
    EXPECT_EQ(QCoreApplication::instance()->findChild<QTextToSpeech *>(), nullptr);
}

} // namespace
