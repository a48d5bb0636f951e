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
    // The sink is left running to the end: it turns idle once it has taken
    // every frame (or on an underrun), while the device still holds the tail,
    // and stopping it then would cut that tail off.
    m_sink = std::make_unique<QAudioSink>(device, clip.format);
    m_duration = std::chrono::microseconds(clip.format.durationForBytes(qint32(clip.frames.size())));
    m_started.start();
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
    if (!m_sink || m_sink->state() == QAudio::StoppedState)
        return false;
    return stillSounds(std::chrono::milliseconds(m_started.elapsed()),
                       std::chrono::microseconds(m_sink->processedUSecs()), m_duration);
}

bool SinkAudioOutput::stillSounds(std::chrono::microseconds elapsed, std::chrono::microseconds played,
                                  std::chrono::microseconds duration)
{
    // Some devices report a clip as played faster than it can be heard.
    if (elapsed < duration)
        return true;
    if (played >= duration)
        return false;
    // A device that lags or has stalled must not hold the speech queue for ever.
    return elapsed < duration + lateDeviceAllowance;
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
