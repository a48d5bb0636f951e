#include "Infrastructures/SinkAudioOutput.h"
#include "LogCapture.h"
#include "SpeechFakes.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <gtest/gtest.h>

#include <chrono>

namespace {

// The real sound device adapter on a machine without a device (CI): it
// refuses with a log record and never crashes. Where a device exists the test
// is skipped: what it would hear depends on that device. (The system voice is
// left out: reaching it would start a speech service that outlives the test.)
TEST(SinkAudioOutputTest, WithoutADeviceTheOutputRefusesAndLogs)
{
    if (!QMediaDevices::defaultAudioOutput().isNull())
        GTEST_SKIP() << "a sound device is present";
    LogCapture log;
    SinkAudioOutput output;
    const auto clip = WavAudio::parse(makeWavClip(24));
    ASSERT_TRUE(clip);
    EXPECT_FALSE(output.play(*clip));
    EXPECT_FALSE(output.isPlaying());
    EXPECT_FALSE(log.messages(Logger::Level::error).isEmpty());
}

// When a clip counts as heard to its end. A clip that never reads as ended
// would stall the speech queue; one that reads as ended early is cut off by the
// next one.
TEST(SinkAudioOutputTest, AClipSoundsForItsLengthUntilTheDeviceHasPlayedIt)
{
    using std::chrono::milliseconds;
    const milliseconds clip{500};
    const milliseconds allowance = SinkAudioOutput::lateDeviceAllowance;
    struct Case
    {
        const char *what;
        milliseconds elapsed;
        milliseconds played;
        bool sounds;
    };
    const Case cases[] = {
        {"just started", milliseconds{0}, milliseconds{0}, true},
        {"half way", milliseconds{250}, milliseconds{240}, true},
        {"device reports all played before the clip's length has passed", milliseconds{100}, clip, true},
        {"length passed and all played", clip, clip, false},
        {"length passed, device still behind", clip + milliseconds{200}, milliseconds{400}, true},
        {"device behind by less than the allowance", clip + allowance - milliseconds{1}, milliseconds{140}, true},
        {"device stalled past the allowance", clip + allowance, milliseconds{140}, false},
        {"device never started", milliseconds{5000}, milliseconds{0}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SinkAudioOutput::stillSounds(c.elapsed, c.played, clip), c.sounds) << c.what;
}

} // namespace
