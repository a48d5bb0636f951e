/*
 * Checks how loaded clips are keyed, cached, evicted and reported to listeners, with a scripted
 * engine that replies when the test calls answer(). Loaders in one test can share a cache while
 * each has its own engine, so an empty request list proves that a clip came from the cache. The
 * loaders are created with a length limit of 10, and the texts are chosen on either side of it.
 */
#include "LogCapture.h"
#include "Managers/SpeechManager/AudioCacher.h"
#include "Managers/SpeechManager/AudioLoader.h"
#include "SpeechFakes.h"

#include <gtest/gtest.h>

namespace {

using Kind = AudioLoaderState::Kind;

// The engine is declared before the loader because the loader is built from it. The listener
// captures this, so an instance must stay where it was constructed. It is set in the constructor
// body, when the list it writes to already exists, because it is called at once.
struct LoaderUnderTest
{
    explicit LoaderUnderTest(const QString &text, AudioCacher &cacher)
        : engine(std::make_shared<ScriptedVoicevoxWrapper>())
        , loader(AudioLoader::create(text, engine, cacher, 10))
    {
        loader->setListener([this](const AudioLoaderState &state) { heard.push_back(state.kind()); });
    }

    std::shared_ptr<ScriptedVoicevoxWrapper> engine;
    std::shared_ptr<AudioLoader> loader;
    std::vector<Kind> heard;
};

TEST(AudioCacherTest, KeysCarryFactorsSpeakerAndTheText)
{
    // The text comes last, so a colon inside it cannot be mistaken for a separator between the
    // earlier fields.
    EXPECT_EQ(AudioCacher::key(1.0f, 1.0f, 3, QStringLiteral("草")), QStringLiteral("1.0:1.0:3:草"));
    EXPECT_EQ(AudioCacher::key(1.35f, 0.5f, 0, QStringLiteral("a:b")), QStringLiteral("1.35:0.5:0:a:b"));
}

TEST(AudioCacherTest, DropsTheLeastRecentlyUsedBeyondItsLimit)
{
    LogCapture log;
    AudioCacher cacher(3);
    for (const char *text : {"a", "b", "c"})
        cacher.store(QString::fromLatin1(text), 1, 1, 0, QString::fromLatin1(text), QByteArray(text));
    // Reading counts as use: the order from oldest becomes b, c, a, and storing "d" beyond the
    // limit of 3 evicts "b".
    ASSERT_TRUE(cacher.audio(QStringLiteral("a"))); // "b" is now the oldest
    cacher.store(QStringLiteral("d"), 1.5f, 1, 2, QStringLiteral("d"), QByteArray(4, 'd'));
    EXPECT_EQ(cacher.count(), 3);
    EXPECT_FALSE(cacher.audio(QStringLiteral("b")));
    EXPECT_EQ(cacher.audio(QStringLiteral("a")), QByteArray("a"));
    // The message describes the evicted entry, with its one byte, not the four-byte entry that
    // replaced it.
    EXPECT_TRUE(log.contains(Logger::Level::debug, QStringLiteral("Audio cache evicted: 1.0/1.0/0/b/1 bytes")));
}

TEST(AudioLoaderTest, ShortTextsAreServedFromTheCacheForTheSameVoiceOnly)
{
    LogCapture log;
    AudioCacher cacher;
    // Exactly ten characters: a text as long as the limit is still cached.
    const QString ten = QStringLiteral("わらわらわらわらわら");
    LoaderUnderTest first(ten, cacher);
    first.loader->startLoad(1.0f, 1.0f, 3);
    first.engine->answer(QByteArray("clip"));
    EXPECT_EQ(first.heard, (std::vector<Kind>{Kind::notLoaded, Kind::loading, Kind::loaded}));
    EXPECT_TRUE(log.contains(Logger::Level::debug, QStringLiteral("Cached audio data. [") + ten + QStringLiteral("/4 bytes]")));

    // A new loader with an unused engine shares just the cache, and is loaded by the time
    // startLoad returns.
    LoaderUnderTest again(ten, cacher);
    again.loader->startLoad(1.0f, 1.0f, 3);
    EXPECT_TRUE(again.engine->requests.empty());
    EXPECT_EQ(again.loader->state(), AudioLoaderState::loaded("clip"));

    // Another speaker, volume or speed is another clip.
    for (const auto &[speed, volume, speaker] : {std::tuple{1.0f, 1.0f, 4}, {1.0f, 0.5f, 3}, {1.35f, 1.0f, 3}}) {
        // Each round changes one value from the cached 1.0, 1.0 and 3, so its engine must receive
        // a request.
        LoaderUnderTest other(ten, cacher);
        other.loader->startLoad(speed, volume, speaker);
        EXPECT_EQ(other.engine->requests.size(), 1u);
    }

    // A different text never gets this clip, whatever its hash.
    LoaderUnderTest different(QStringLiteral("ぱちぱち"), cacher);
    different.loader->startLoad(1.0f, 1.0f, 3);
    EXPECT_EQ(different.engine->requests.size(), 1u);
}

TEST(AudioLoaderTest, LongerTextsAreNotCached)
{
    LogCapture log;
    AudioCacher cacher;
    // Eleven characters, one over the limit. The clip still loads, but it is not stored.
    const QString eleven = QStringLiteral("ありがとうございました");
    LoaderUnderTest first(eleven, cacher);
    first.loader->startLoad(1.0f, 1.0f, 0);
    first.engine->answer(QByteArray("clip"));
    EXPECT_EQ(cacher.count(), 0);
    EXPECT_TRUE(log.contains(Logger::Level::debug,
                             QStringLiteral("Skip caching audio data. (long) [") + eleven + QStringLiteral("/4 bytes]")));
}

TEST(AudioLoaderTest, ListenerHearsTheCurrentStateAtOnce)
{
    AudioCacher cacher;
    LoaderUnderTest loading(QStringLiteral("途中"), cacher);
    loading.loader->startLoad(1.0f, 1.0f, 0);
    loading.engine->answer(QByteArray("done"));
    std::vector<AudioLoaderState> late;
    // A listener set after loading receives the current state alone, with no replay of notLoaded
    // and loading.
    loading.loader->setListener([&](const AudioLoaderState &state) { late.push_back(state); });
    EXPECT_EQ(late, std::vector<AudioLoaderState>{AudioLoaderState::loaded("done")});
}

TEST(AudioLoaderTest, AReleasedLoaderDropsItsAnswer)
{
    AudioCacher cacher;
    auto engine = std::make_shared<ScriptedVoicevoxWrapper>();
    int calls = 0;
    {
        auto loader = AudioLoader::create(QStringLiteral("消える"), engine, cacher, 10);
        loader->setListener([&](const AudioLoaderState &) { ++calls; });
        loader->startLoad(1.0f, 1.0f, 0);
    }
    // The listener already ran for earlier states, so the late answer is checked against this
    // count instead of zero. The text is short enough to be cached, so the empty cache also shows
    // that the answer was dropped.
    const int callsBefore = calls;
    engine->answer(QByteArray("late"));
    EXPECT_EQ(calls, callsBefore);
    EXPECT_EQ(cacher.count(), 0);
}

} // namespace
