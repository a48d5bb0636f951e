#pragma once

#include "AudioCacherType.h"
#include "AudioLoaderType.h"
#include "Managers/VoicevoxWrapper/VoicevoxWrapperType.h"

#include <chrono>
#include <memory>

// Obtains one utterance's synthesized audio once: from the shared cache when
// the same short text was synthesized with the same voice settings, otherwise
// from the speech engine, retrying a connection that broke mid-exchange a few
// times. Always held by shared pointer: a pending retry keeps the loader
// alive, while an engine answer for a released loader is dropped.
//
// Created on any thread; startLoad(), setListener() and every state change
// run on the main thread.
class AudioLoader : public AudioLoaderType, public std::enable_shared_from_this<AudioLoader>
{
public:
    static constexpr int maximumRetryCount = 3;
    static constexpr std::chrono::milliseconds defaultRetryDelay{1000};

    static std::shared_ptr<AudioLoader> create(const QString &text,
                                               std::shared_ptr<VoicevoxWrapperType> voicevoxWrapper,
                                               AudioCacherType &audioCacher,
                                               qsizetype maxTextLengthForEnablingCache);
    ~AudioLoader() override;

    QString text() const override { return m_text; }
    AudioLoaderState state() const override { return m_state; }
    void startLoad(float speedScale, float volumeScale, int speaker) override;
    void setListener(Listener listener) override;

    // The pause before each retry (tests shorten it).
    void setRetryDelay(std::chrono::milliseconds delay) { m_retryDelay = delay; }

private:
    AudioLoader(const QString &text, std::shared_ptr<VoicevoxWrapperType> voicevoxWrapper,
                AudioCacherType &audioCacher, qsizetype maxTextLengthForEnablingCache);

    void requestAudio(float speedScale, float volumeScale, int speaker, int requestCount);
    void handleAudio(const VoicevoxWrapperType::AudioResult &result, float speedScale,
                     float volumeScale, int speaker, int requestCount);
    void scheduleRetry(float speedScale, float volumeScale, int speaker, int requestCount);
    void cacheDataIfConditionMet(float speedScale, float volumeScale, int speaker, const QByteArray &data);
    void finishAsFailed(int requestCount);
    void changeState(const AudioLoaderState &state);

    const QString m_text;
    AudioLoaderState m_state = AudioLoaderState::notLoaded();
    const std::shared_ptr<VoicevoxWrapperType> m_voicevoxWrapper;
    AudioCacherType &m_audioCacher;
    const qsizetype m_maxTextLengthForEnablingCache;
    Listener m_listener;
    std::chrono::milliseconds m_retryDelay = defaultRetryDelay;
};
