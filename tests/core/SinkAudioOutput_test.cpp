#include "Infrastructures/SinkAudioOutput.h"
#include "LogCapture.h"
#include "SpeechFakes.h"

#include <gtest/gtest.h>

namespace {

// The real sound device adapter on a machine that may have none (CI): it
// refuses with a log record and never crashes. (The system voice is left out:
// reaching it would start a speech service that outlives the test.)
TEST(SinkAudioOutputTest, WithoutADeviceTheOutputRefusesAndLogs)
{
    LogCapture log;
    SinkAudioOutput output;
    const auto clip = WavAudio::parse(makeWavClip(24));
    ASSERT_TRUE(clip);
    if (!output.play(*clip)) {
        EXPECT_FALSE(output.isPlaying());
        EXPECT_FALSE(log.messages(Logger::Level::error).isEmpty());
    }
}

} // namespace
