#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <optional>

// The room a comment was posted in: the arena, or one of the overflow rooms.
enum class RoomPosition : int16_t {
    arena = 0,
    storeA,
    storeB,
    storeC,
    storeD,
    storeE,
    storeF,
    storeG,
    storeH,
    storeI,
    storeJ,
};

namespace RoomPositionInfo {
inline constexpr std::array<RoomPosition, 11> allCases = {
    RoomPosition::arena,  RoomPosition::storeA, RoomPosition::storeB, RoomPosition::storeC,
    RoomPosition::storeD, RoomPosition::storeE, RoomPosition::storeF, RoomPosition::storeG,
    RoomPosition::storeH, RoomPosition::storeI, RoomPosition::storeJ,
};
std::optional<RoomPosition> fromRaw(int64_t raw);
int64_t raw(RoomPosition position);
// The case name: "arena", "storeA" … "storeJ".
QString name(RoomPosition position);
} // namespace RoomPositionInfo
