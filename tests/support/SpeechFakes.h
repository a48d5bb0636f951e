#pragma once

#include "Infrastructures/AudioOutput.h"
#include "Infrastructures/SystemVoice.h"
#include "Managers/SpeechManager/AudioLoaderType.h"
#include "Managers/VoicevoxWrapper/VoicevoxWrapperType.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>
#include <vector>

// A RIFF/WAVE clip of 16-bit mono PCM silence (`frameCount` frames).
QByteArray makeWavClip(int frameCount = 240, int sampleRate = 24000);

// Stands in for the sound device: records clips and plays "until told".
class FakeAudioOutput : public AudioOutput
{
public:
    bool play(const WavAudio &clip) override;
    bool isPlaying() const override { return playing; }

    QList<WavAudio> clips;
    bool playing = false;
    bool refuses = false;
};

// Stands in for the system voice: records what it was asked to say.
class FakeSystemVoice : public SystemVoice
{
public:
    struct Utterance
    {
        QString text;
        double rate;
        double volume;
    };

    void speak(const QString &text, double rate, double volume) override;
    bool isSpeaking() const override { return speaking; }

    std::vector<Utterance> utterances;
    bool speaking = false;
};

// A loader whose outcome the test decides.
class FakeAudioLoader : public AudioLoaderType
{
public:
    struct Load
    {
        float speedScale;
        float volumeScale;
        int speaker;
    };

    explicit FakeAudioLoader(const QString &text) : m_text(text) {}

    QString text() const override { return m_text; }
    AudioLoaderState state() const override { return m_state; }
    void startLoad(float speedScale, float volumeScale, int speaker) override;
    void setListener(Listener listener) override;

    // Ends the load as the engine would.
    void finish(const AudioLoaderState &state);

    std::vector<Load> loads;
    // When set, startLoad() ends at once with this state (a cache hit).
    std::optional<AudioLoaderState> immediateResult;

private:
    QString m_text;
    AudioLoaderState m_state = AudioLoaderState::notLoaded();
    Listener m_listener;
};

// Makes FakeAudioLoaders for a speech manager and keeps them for inspection.
class FakeAudioLoaderFactory
{
public:
    std::shared_ptr<AudioLoaderType> operator()(const QString &text);

    // The most recent loader made for `text`.
    std::shared_ptr<FakeAudioLoader> loader(const QString &text) const;
    int loadingCount() const;

    std::vector<std::shared_ptr<FakeAudioLoader>> made;
};

// An engine client whose answers the test hands out one by one.
class ScriptedVoicevoxWrapper : public VoicevoxWrapperType
{
public:
    void requestSpeakers(std::function<void(const SpeakersResult &)> completion) override;
    void requestAudioQuery(const AudioConfiguration &config,
                           std::function<void(const AudioResult &)> completion) override;

    // Completes the oldest open request.
    void answer(const AudioResult &result);

    std::vector<AudioConfiguration> requests;
    std::vector<std::function<void(const AudioResult &)>> pending;
};
