/*
 * Fetches the audio for one text and reports its progress to a single listener. A load enters
 * `loading`, then looks in the cache; a hit ends in `loaded` before startLoad() returns, while a
 * miss sends a request whose answer comes to handleAudio(). From there it ends in `loaded` or
 * `failed`, or goes round again through a delayed retry. The voice factors travel as arguments
 * through the callbacks, so the key used for storing matches the one used for the lookup.
 */
#include "AudioLoader.h"

#include "AudioCacher.h"
#include "Extensions/GraphemeCount.h"
#include "Extensions/NumberText.h"
#include "Infrastructures/Logger.h"

#include <QCoreApplication>
#include <QTimer>

std::shared_ptr<AudioLoader> AudioLoader::create(const QString &text,
                                                 std::shared_ptr<VoicevoxWrapperType> voicevoxWrapper,
                                                 AudioCacherType &audioCacher,
                                                 qsizetype maxTextLengthForEnablingCache)
{
    // The constructor is private, so std::make_shared cannot reach it. A shared_ptr must own the
    // loader before loading starts, because requestAudio() and scheduleRetry() derive their
    // pointers from it.
    return std::shared_ptr<AudioLoader>(
        new AudioLoader(text, std::move(voicevoxWrapper), audioCacher, maxTextLengthForEnablingCache));
}

AudioLoader::AudioLoader(const QString &text, std::shared_ptr<VoicevoxWrapperType> voicevoxWrapper,
                         AudioCacherType &audioCacher, qsizetype maxTextLengthForEnablingCache)
    : m_text(text)
    , m_voicevoxWrapper(std::move(voicevoxWrapper))
    , m_audioCacher(audioCacher)
    , m_maxTextLengthForEnablingCache(maxTextLengthForEnablingCache)
{
}

AudioLoader::~AudioLoader()
{
    LOG_DEBUG(QString());
}

void AudioLoader::startLoad(float speedScale, float volumeScale, int speaker)
{
    // Announced before the lookup, so a listener already set hears `loading` first even on a cache
    // hit.
    changeState(AudioLoaderState::loading());
    const QString key = AudioCacher::key(speedScale, volumeScale, speaker, m_text);
    if (const auto cached = m_audioCacher.audio(key)) {
        LOG_DEBUG(QStringLiteral("Found audio on cache: [") + m_text + QStringLiteral("] [") + NumberText::byteCountText(cached->size())
                  + QStringLiteral("]"));
        changeState(AudioLoaderState::loaded(*cached));
        return;
    }
    requestAudio(speedScale, volumeScale, speaker, 0);
}

void AudioLoader::setListener(Listener listener)
{
    m_listener = std::move(listener);
    if (m_listener) {
        const Listener current = m_listener;
        current(m_state);
    }
}

// `requestCount` is the number of retries already made, 0 for the first request. The callback
// holds a weak pointer, so a request in flight does not prolong the loader's life.
void AudioLoader::requestAudio(float speedScale, float volumeScale, int speaker, int requestCount)
{
    const VoicevoxWrapperType::AudioConfiguration config{m_text, speedScale, volumeScale, speaker};
    std::weak_ptr<AudioLoader> weakSelf = weak_from_this();
    m_voicevoxWrapper->requestAudioQuery(
        config, [weakSelf, speedScale, volumeScale, speaker, requestCount](const VoicevoxWrapperType::AudioResult &result) {
            if (const auto self = weakSelf.lock())
                self->handleAudio(result, speedScale, volumeScale, speaker, requestCount);
        });
}

void AudioLoader::handleAudio(const VoicevoxWrapperType::AudioResult &result, float speedScale,
                              float volumeScale, int speaker, int requestCount)
{
    if (const auto *data = std::get_if<QByteArray>(&result)) {
        LOG_DEBUG(QStringLiteral("Loaded: [") + m_text + QStringLiteral("] [") + NumberText::byteCountText(data->size()) + QStringLiteral("]"));
        // state() already answers `loaded` while the cache is written; the listener is told by
        // changeState() after that.
        m_state = AudioLoaderState::loaded(*data);
        cacheDataIfConditionMet(speedScale, volumeScale, speaker, *data);
        changeState(m_state);
        return;
    }
    const VoicevoxWrapperError error = std::get<VoicevoxWrapperError>(result);
    LOG_ERROR(QStringLiteral("Failed: [") + voicevoxWrapperErrorName(error) + QStringLiteral("] [") + m_text
              + QStringLiteral("]"));
    // Only a lost connection is retried. With maximumRetryCount at 3, counts 0, 1 and 2 schedule
    // another request and count 3 fails, so at most four requests are sent. The other errors go
    // straight to finishAsFailed().
    if (error == VoicevoxWrapperError::couldNotConnect) {
        LOG_DEBUG(QStringLiteral("Seems voicevox app is not available."));
    } else if (error == VoicevoxWrapperError::lostConnection && requestCount < maximumRetryCount) {
        scheduleRetry(speedScale, volumeScale, speaker, requestCount);
        return;
    }
    finishAsFailed(requestCount);
}

// The application object as timer context makes the callback run on that object's thread. The log
// shows the count before this retry, so the first one reads 0/3.
void AudioLoader::scheduleRetry(float speedScale, float volumeScale, int speaker, int requestCount)
{
    LOG_DEBUG(QStringLiteral("Retrying: %1/%2 [").arg(requestCount).arg(maximumRetryCount) + m_text
              + QStringLiteral("]"));
    // The timer holds the loader until the retry has been sent; the state
    // stays `loading` meanwhile and the listener hears nothing.
    QTimer::singleShot(m_retryDelay, QCoreApplication::instance(),
                       [self = shared_from_this(), speedScale, volumeScale, speaker, requestCount] {
                           self->requestAudio(speedScale, volumeScale, speaker, requestCount + 1);
                       });
}

void AudioLoader::cacheDataIfConditionMet(float speedScale, float volumeScale, int speaker, const QByteArray &data)
{
    const QString details = m_text + QStringLiteral("/") + NumberText::byteCountText(data.size()) + QStringLiteral("]");
    // Counts graphemes, and the limit itself still qualifies: with a limit of 10, a text of 10 is
    // stored and one of 11 is not.
    if (graphemeCount(m_text) > m_maxTextLengthForEnablingCache) {
        LOG_DEBUG(QStringLiteral("Skip caching audio data. (long) [") + details);
        return;
    }
    m_audioCacher.store(AudioCacher::key(speedScale, volumeScale, speaker, m_text), speedScale, volumeScale,
                        speaker, m_text, data);
    LOG_DEBUG(QStringLiteral("Cached audio data. [") + details);
}

void AudioLoader::finishAsFailed(int requestCount)
{
    LOG_DEBUG(QStringLiteral("Finished as failed: %1/%2 [").arg(requestCount).arg(maximumRetryCount) + m_text
              + QStringLiteral("]"));
    changeState(AudioLoaderState::failed());
}

void AudioLoader::changeState(const AudioLoaderState &state)
{
    m_state = state;
    if (m_listener) {
        // A copy: the listener may replace itself.
        const Listener current = m_listener;
        current(m_state);
    }
}
