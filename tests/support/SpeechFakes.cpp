/*
 * Provides speech test doubles that record their calls and let the test decide the outcome. The
 * output and voice fakes stay busy until the test clears their flag. The loader passes its state
 * changes to one listener, and the scripted engine client queues completions until answer() is
 * called.
 */
#include "SpeechFakes.h"

#include <QtEndian>

QByteArray makeWavClip(int frameCount, int sampleRate)
{
    // Each frame is one 16-bit sample, so 240 frames take 480 bytes.
    const quint32 dataSize = quint32(frameCount) * 2;
    QByteArray bytes;
    auto u32 = [&](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        bytes.append(b, 4);
    };
    auto u16 = [&](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        bytes.append(b, 2);
    };
    bytes.append("RIFF");
    // The RIFF size counts what follows it: 4 bytes for WAVE, 24 for the format chunk, 8 for the
    // data header, then the samples. For 480 data bytes that is 516.
    u32(36 + dataSize);
    bytes.append("WAVEfmt ");
    u32(16);
    u16(1);                        // PCM
    u16(1);                        // mono
    u32(quint32(sampleRate));
    u32(quint32(sampleRate) * 2);  // byte rate
    u16(2);                        // block align
    u16(16);                       // bits
    bytes.append("data");
    u32(dataSize);
    bytes.append(QByteArray(int(dataSize), '\0'));
    return bytes;
}

bool FakeAudioOutput::play(const WavAudio &clip)
{
    // A refused clip is not recorded and leaves the playing flag as it was.
    if (refuses)
        return false;
    clips.append(clip);
    playing = true;
    return true;
}

void FakeSystemVoice::speak(const QString &text, double rate, double volume)
{
    utterances.push_back({text, rate, volume});
    speaking = true;
}

void FakeAudioLoader::startLoad(float speedScale, float volumeScale, int speaker)
{
    loads.push_back({speedScale, volumeScale, speaker});
    // Loading is reported first even when a result is ready, so a listener sees both changes, in
    // order.
    finish(AudioLoaderState::loading());
    if (immediateResult)
        finish(*immediateResult);
}

void FakeAudioLoader::setListener(Listener listener)
{
    m_listener = std::move(listener);
    // A new listener is told the current state at once, so it does not miss a load that ended
    // before it was set.
    if (m_listener)
        m_listener(m_state);
}

void FakeAudioLoader::finish(const AudioLoaderState &state)
{
    m_state = state;
    if (m_listener) {
        // The copy keeps the callable alive if the listener replaces or clears itself while it
        // runs.
        const Listener current = m_listener;
        current(m_state);
    }
}

std::shared_ptr<AudioLoaderType> FakeAudioLoaderFactory::operator()(const QString &text)
{
    auto loader = std::make_shared<FakeAudioLoader>(text);
    made.push_back(loader);
    return loader;
}

std::shared_ptr<FakeAudioLoader> FakeAudioLoaderFactory::loader(const QString &text) const
{
    // Searches from the newest, since one text may have had several loaders made for it.
    for (auto it = made.rbegin(); it != made.rend(); ++it) {
        if ((*it)->text() == text)
            return *it;
    }
    return nullptr;
}

int FakeAudioLoaderFactory::loadingCount() const
{
    return int(std::count_if(made.begin(), made.end(), [](const auto &loader) {
        return loader->state().is(AudioLoaderState::Kind::loading);
    }));
}

void ScriptedVoicevoxWrapper::requestSpeakers(std::function<void(const SpeakersResult &)> completion)
{
    // Answers at once, before returning, with an empty speaker list.
    completion(QList<VoicevoxSpeaker>{});
}

void ScriptedVoicevoxWrapper::requestAudioQuery(const AudioConfiguration &config,
                                                std::function<void(const AudioResult &)> completion)
{
    requests.push_back(config);
    pending.push_back(std::move(completion));
}

void ScriptedVoicevoxWrapper::answer(const AudioResult &result)
{
    // Needs at least one open request. The completion is taken out of the queue before it is
    // called, so it may issue a new request, which joins the end.
    auto completion = std::move(pending.front());
    pending.erase(pending.begin());
    completion(result);
}
