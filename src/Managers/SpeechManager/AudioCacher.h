#pragma once

#include "AudioCacherType.h"

#include <QHash>
#include <list>
#include <memory>
#include <mutex>

// The process-wide memory cache of short synthesized clips, shared by every
// window: frequent short comments (laughter, applause, greetings) are
// synthesized once per voice setting and then replayed. Beyond its limit the
// least recently used clip is dropped.
class AudioCacher : public AudioCacherType
{
public:
    static constexpr qsizetype defaultCountLimit = 100;

    explicit AudioCacher(qsizetype countLimit = defaultCountLimit);
    ~AudioCacher() override;

    static AudioCacher &shared();

    // "speed:volume:speaker:text", factors in shortest form ("1.0", "1.35").
    // The text itself is part of the key, so two texts never share a clip.
    static QString key(float speedScale, float volumeScale, int speaker, const QString &text);

    std::optional<QByteArray> audio(const QString &key) override;
    void store(const QString &key, float speedScale, float volumeScale, int speaker,
               const QString &text, const QByteArray &data) override;

    qsizetype count() const;

private:
    struct AudioData;
    using Entries = std::list<std::pair<QString, std::unique_ptr<AudioData>>>;

    void evictBeyondLimit();

    const qsizetype m_countLimit;
    mutable std::mutex m_mutex;
    Entries m_entries; // most recently used first
    QHash<QString, Entries::iterator> m_index;
};
