/*
 * Converts room positions to and from raw numbers and builds their names.
 */
#include "RoomPosition.h"

namespace RoomPositionInfo {

std::optional<RoomPosition> fromRaw(int64_t raw)
{
    // 10 is storeJ, the last case; adding a room means raising this bound.
    if (raw < 0 || raw > 10)
        return std::nullopt;
    return static_cast<RoomPosition>(raw);
}

int64_t raw(RoomPosition position)
{
    return static_cast<int64_t>(position);
}

QString name(RoomPosition position)
{
    if (position == RoomPosition::arena)
        return QStringLiteral("arena");
    // storeC is raw 3, so 'A' + 2 gives "storeC".
    return QStringLiteral("store") + QChar(u'A' + static_cast<char16_t>(raw(position) - 1));
}

} // namespace RoomPositionInfo
