#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// A store of synthesized clips by key (see AudioCacher::key). Any thread.
class AudioCacherType
{
public:
    virtual ~AudioCacherType() = default;

    virtual std::optional<QByteArray> audio(const QString &key) = 0;
    virtual void store(const QString &key, float speedScale, float volumeScale, int speaker,
                       const QString &text, const QByteArray &data) = 0;
};
