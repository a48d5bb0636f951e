#include "Infrastructures/SinkAudioOutput.h"
#include "Infrastructures/TextToSpeechVoice.h"
#include "LogCapture.h"
#include "SpeechFakes.h"

#include <gtest/gtest.h>

namespace {

// The real adapters on a machine that may have no sound device and no
// speech service (CI): they refuse with a log record and never crash.
TEST(SoundAdaptersTest, WithoutADeviceTheyRefuseAndLog)
{
    LogCapture log;
    SinkAudioOutput output;
    const auto clip = WavAudio::parse(makeWavClip(24));
    ASSERT_TRUE(clip);
    if (!output.play(*clip)) {
        EXPECT_FALSE(output.isPlaying());
        EXPECT_FALSE(log.messages(Logger::Level::error).isEmpty());
    }

    // Without a speech service this only logs; with one it says a word silently.
    TextToSpeechVoice voice;
    voice.speak(QStringLiteral("テスト"), 0.5, 0.0);
}

} // namespace
