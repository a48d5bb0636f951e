#pragma once

#include <QAudioFormat>
#include <QByteArray>
#include <QString>
#include <optional>

// A RIFF/WAVE clip split into its sample format and its raw frames, ready for
// an audio sink. The speech engine answers with such clips; anything that is
// not a complete, playable PCM clip is rejected with a reason.
struct WavAudio
{
    QAudioFormat format;
    QByteArray frames;

    // Integer PCM of 8, 16 or 32 bits and 32-bit float, 1 to 8 channels, plain
    // or in the extensible header. `error` receives why a clip was rejected.
    static std::optional<WavAudio> parse(const QByteArray &bytes, QString *error = nullptr);
};
