/*
 * Keeps program ids with their expiry times and sweeps out the expired ones before each append or
 * search, so no timer is needed.
 */
#include "IgnoreLiveRegistry.h"

#include <algorithm>
#include <cmath>

IgnoreLiveRegistry::IgnoreLiveRegistry(Clock clock)
    : m_clock(std::move(clock))
{
}

void IgnoreLiveRegistry::add(const QString &liveProgramId, double durationSeconds)
{
    const QDateTime now = m_clock();
    purgeExpired(now);
    // Rounded to whole milliseconds: 1.5 s gives 1500. A duration of zero expires by the next
    // call.
    m_ignoreLives.append({now.addMSecs(std::llround(durationSeconds * 1000.0)), liveProgramId});
}

bool IgnoreLiveRegistry::isIgnored(const QString &liveProgramId)
{
    purgeExpired(m_clock());
    return std::any_of(m_ignoreLives.cbegin(), m_ignoreLives.cend(),
                       [&](const IgnoreLive &entry) { return entry.liveProgramId == liveProgramId; });
}

void IgnoreLiveRegistry::purgeExpired(const QDateTime &now)
{
    m_ignoreLives.removeIf([&](const IgnoreLive &entry) { return entry.untilDate <= now; });
}
