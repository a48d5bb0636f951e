#pragma once

#include "AudioOutput.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QObject>
#include <chrono>
#include <memory>

class QAudioSink;

// Plays clips on the default sound device through a QAudioSink. Lives on the
// main thread.
class SinkAudioOutput : public QObject, public AudioOutput
{
    Q_OBJECT
public:
    // How long past a clip's own length a device that has not reported it
    // played to its end still counts as playing it.
    static constexpr std::chrono::milliseconds lateDeviceAllowance{1000};

    explicit SinkAudioOutput(QObject *parent = nullptr);
    ~SinkAudioOutput() override;

    bool play(const WavAudio &clip) override;
    bool isPlaying() const override;

    // Whether a clip of `duration`, started `elapsed` ago, of which the device
    // reports `played` as heard, is still sounding.
    static bool stillSounds(std::chrono::microseconds elapsed, std::chrono::microseconds played,
                            std::chrono::microseconds duration);

private:
    void release();

    std::unique_ptr<QAudioSink> m_sink;
    std::unique_ptr<QBuffer> m_buffer;
    QElapsedTimer m_started;
    std::chrono::microseconds m_duration{0};
};
