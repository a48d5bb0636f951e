#pragma once

#include "AudioOutput.h"

#include <QBuffer>
#include <QObject>
#include <memory>

class QAudioSink;

// Plays clips on the default sound device through a QAudioSink. Lives on the
// main thread.
class SinkAudioOutput : public QObject, public AudioOutput
{
    Q_OBJECT
public:
    explicit SinkAudioOutput(QObject *parent = nullptr);
    ~SinkAudioOutput() override;

    bool play(const WavAudio &clip) override;
    bool isPlaying() const override;

private:
    void release();

    std::unique_ptr<QAudioSink> m_sink;
    std::unique_ptr<QBuffer> m_buffer;
};
