#pragma once

#include <QHash>
#include <QString>
#include <mutex>
#include <optional>
#include <utility>

// What a cache knows of one (user, community) pair: nothing yet, or a value
// that is known, absence included.
template<typename Value>
class CacheStatus
{
public:
    // Not cached.
    CacheStatus() = default;
    static CacheStatus notCached() { return CacheStatus(); }
    static CacheStatus cached(std::optional<Value> value) { return CacheStatus(std::move(value)); }

    bool isCached() const { return m_cached; }
    const std::optional<Value> &value() const { return m_value; }

    bool operator==(const CacheStatus &other) const
    {
        return m_cached == other.m_cached && (!m_cached || m_value == other.m_value);
    }

private:
    explicit CacheStatus(std::optional<Value> value) : m_cached(true), m_value(std::move(value)) {}

    bool m_cached = false;
    std::optional<Value> m_value;
};

// The values read from or written to the database, per (user id, community
// id). Keyed by the pair itself: no text joining, so ids containing ":"
// cannot collide. Entries are never evicted.
template<typename Value>
class DatabaseValueCacher
{
public:
    using Status = CacheStatus<Value>;

    void update(std::optional<Value> value, const QString &userId, const QString &communityId)
    {
        const std::lock_guard guard(m_mutex);
        m_cache.insert(Key(userId, communityId), Status::cached(std::move(value)));
    }

    Status cachedValue(const QString &userId, const QString &communityId) const
    {
        const std::lock_guard guard(m_mutex);
        return m_cache.value(Key(userId, communityId), Status::notCached());
    }

private:
    using Key = std::pair<QString, QString>;

    mutable std::mutex m_mutex;
    QHash<Key, Status> m_cache;
};
