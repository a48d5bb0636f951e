/*
 * Keeps synthesized clips in memory and drops the least recently used one when the limit is
 * passed. m_entries holds the clips in order of use and m_index maps each key to its list node;
 * both change together under m_mutex. The list matters because its iterators stay valid while
 * other nodes are moved, added or removed.
 */
#include "AudioCacher.h"

#include "Extensions/FloatText.h"
#include "Extensions/NumberText.h"
#include "Infrastructures/Logger.h"

// One cached synthesis.
struct AudioCacher::AudioData
{
    float speedScale;
    float volumeScale;
    int speaker;
    QString text;
    QByteArray data;

    ~AudioData() { LOG_DEBUG(QString()); }

    QString description() const
    {
        return QStringList{shortestFloatText(speedScale), shortestFloatText(volumeScale),
                           QString::number(speaker), text,
                           NumberText::byteCountText(data.size())}
            .join(QLatin1Char('/'));
    }
};

AudioCacher::AudioCacher(qsizetype countLimit)
    : m_countLimit(countLimit)
{
}

AudioCacher::~AudioCacher()
{
    LOG_DEBUG(QString());
}

AudioCacher &AudioCacher::shared()
{
    // Never destroyed: clips may still be stored from a background queue while
    // the program exits.
    static auto *cacher = new AudioCacher;
    return *cacher;
}

QString AudioCacher::key(float speedScale, float volumeScale, int speaker, const QString &text)
{
    // The text comes last, so colons in it cannot be mistaken for separators: "1.0:1.0:3:a:b" is
    // speaker 3 saying "a:b".
    return shortestFloatText(speedScale) + QLatin1Char(':') + shortestFloatText(volumeScale)
        + QLatin1Char(':') + QString::number(speaker) + QLatin1Char(':') + text;
}

std::optional<QByteArray> AudioCacher::audio(const QString &key)
{
    std::lock_guard lock(m_mutex);
    const auto found = m_index.constFind(key);
    if (found == m_index.constEnd())
        return std::nullopt;
    // Moves the node to the front without copying; the iterator in m_index stays valid.
    m_entries.splice(m_entries.begin(), m_entries, *found);
    return (*found)->second->data;
}

void AudioCacher::store(const QString &key, float speedScale, float volumeScale, int speaker,
                        const QString &text, const QByteArray &data)
{
    // Built before the lock is taken, to hold the lock for less time.
    std::unique_ptr<AudioData> entry(new AudioData{speedScale, volumeScale, speaker, text, data});
    std::lock_guard lock(m_mutex);
    if (const auto found = m_index.constFind(key); found != m_index.constEnd()) {
        (*found)->second = std::move(entry);
        // Replacing a clip counts as a use but leaves the count unchanged, so no eviction is
        // needed.
        m_entries.splice(m_entries.begin(), m_entries, *found);
        return;
    }
    m_entries.emplace_front(key, std::move(entry));
    m_index.insert(key, m_entries.begin());
    evictBeyondLimit();
}

qsizetype AudioCacher::count() const
{
    std::lock_guard lock(m_mutex);
    return m_index.size();
}

// The caller must hold m_mutex, which is not recursive, so this must not lock it. With a limit of
// 100, storing a 101st key drops one clip.
void AudioCacher::evictBeyondLimit()
{
    while (m_index.size() > m_countLimit) {
        auto &oldest = m_entries.back();
        LOG_DEBUG(QStringLiteral("Audio cache evicted: ") + oldest.second->description());
        // The index entry goes first because the key is read from the node that pop_back destroys.
        m_index.remove(oldest.first);
        m_entries.pop_back();
    }
}
