#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <variant>

// Why a request to the speech engine failed.
enum class VoicevoxWrapperError {
    couldNotConnect, // the engine is not listening
    lostConnection,  // the connection broke during the exchange
    internal,        // anything else: status, time-out, malformed or empty answer
};

QString voicevoxWrapperErrorName(VoicevoxWrapperError error);

// One selectable engine voice (one style of one speaker).
struct VoicevoxSpeaker
{
    int speakerId = 0; // the engine's style id
    QString name;      // "speaker - style [id]"

    bool operator==(const VoicevoxSpeaker &) const = default;
};

// The speech engine as its callers hold it.
class VoicevoxWrapperType
{
public:
    // The request for one utterance.
    struct AudioConfiguration
    {
        QString text;
        float speedScale = 1.0f;  // written into the audio query
        float volumeScale = 1.0f; // written into the audio query
        int speaker = 0;          // the engine's style id
    };

    using SpeakersResult = std::variant<QList<VoicevoxSpeaker>, VoicevoxWrapperError>;
    using AudioResult = std::variant<QByteArray, VoicevoxWrapperError>;

    virtual ~VoicevoxWrapperType() = default;

    // Both may be called from any thread; completions run on the main thread.
    virtual void requestSpeakers(std::function<void(const SpeakersResult &)> completion) = 0;
    virtual void requestAudioQuery(const AudioConfiguration &config,
                                   std::function<void(const AudioResult &)> completion) = 0;
};
