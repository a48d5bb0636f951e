// Feeds arbitrary "Retry-After" values, against an arbitrary current date,
// through the reading the stream's rate limiting uses, and checks that a wait
// it reads is one the throttle can schedule. A date written the way servers
// write it must read back as the seconds it lies ahead.

#include "FuzzSupport.h"
#include "Managers/NicoManager/NdgrRequestThrottle.h"

#include <QLocale>
#include <QtEndian>
#include <cmath>
#include <cstdint>

namespace {

using FuzzSupport::require;

void checkHeader(const QString &header, const QDateTime &now)
{
    const std::optional<double> wait = NdgrRequestThrottle::parseRetryAfter(header, now);
    if (wait)
        require(std::isfinite(*wait) && *wait >= 0, "a wait is negative or not a number");
}

void checkServerDate(const QDateTime &now, qint32 secondsAhead)
{
    const QDateTime then = now.addSecs(secondsAhead);
    const QString header = QLocale::c().toString(then, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    const std::optional<double> wait = NdgrRequestThrottle::parseRetryAfter(header, now);
    require(wait && *wait == std::max(0, secondsAhead), "a server's date reads as another wait");
}

} // namespace

// Input: the current time (four bytes, seconds since 1970), the seconds a
// written date lies ahead of it (four bytes, signed), then the header value.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzSupport::prepare();
    if (size < 8)
        return 0;
    const QDateTime now = QDateTime::fromSecsSinceEpoch(qFromLittleEndian<quint32>(data), Qt::UTC);
    const qint32 secondsAhead = qFromLittleEndian<qint32>(data + 4);
    // Header bytes reach the throttle as Latin-1 text.
    checkHeader(QString::fromLatin1(FuzzSupport::bytes(data + 8, size - 8)), now);
    checkServerDate(now, secondsAhead);
    return 0;
}
