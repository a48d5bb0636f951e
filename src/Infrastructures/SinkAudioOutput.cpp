#include "SinkAudioOutput.h"

#include "Logger.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QMediaDevices>

SinkAudioOutput::SinkAudioOutput(QObject *parent)
    : QObject(parent)
{
}

SinkAudioOutput::~SinkAudioOutput()
{
    release();
}

bool SinkAudioOutput::play(const WavAudio &clip)
{
    release();
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) {
        LOG_ERROR(QStringLiteral("no audio output device"));
        return false;
    }
    if (!device.isFormatSupported(clip.format)) {
        LOG_ERROR(QStringLiteral("audio device \"%1\" cannot play %2 Hz, %3 channels")
                      .arg(device.description())
                      .arg(clip.format.sampleRate())
                      .arg(clip.format.channelCount()));
        return false;
    }
    m_buffer = std::make_unique<QBuffer>();
    m_buffer->setData(clip.frames);
    m_buffer->open(QIODevice::ReadOnly);
    m_sink = std::make_unique<QAudioSink>(device, clip.format);
    connect(m_sink.get(), &QAudioSink::stateChanged, this, [this](QAudio::State state) {
        // Idle means the buffer ran dry: the clip has been heard to its end.
        if (state == QAudio::IdleState && m_sink)
            m_sink->stop();
    });
    m_sink->start(m_buffer.get());
    if (m_sink->error() != QAudio::NoError) {
        LOG_ERROR(QStringLiteral("audio sink failed to start: %1").arg(int(m_sink->error())));
        release();
        return false;
    }
    return true;
}

bool SinkAudioOutput::isPlaying() const
{
    return m_sink && m_sink->state() == QAudio::ActiveState;
}

void SinkAudioOutput::release()
{
    if (m_sink) {
        m_sink->disconnect(this);
        m_sink->stop();
    }
    m_sink.reset();
    m_buffer.reset();
}
