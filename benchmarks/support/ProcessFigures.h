#pragma once

#include <QByteArray>
#include <QFile>
#include <ctime>
#include <malloc.h>

// What the whole process uses, as the figures of a benchmark report it.
namespace ProcessFigures {

// Processor time of every thread of the process so far, in seconds.
inline double cpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Resident memory now, in bytes; 0 where /proc cannot tell.
inline double residentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() * 1024.0;
    }
    return 0;
}

// Memory handed out by the allocator now, in bytes: what the process holds,
// without the pages the allocator keeps for later.
inline double heapBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd);
}

} // namespace ProcessFigures
