#pragma once

#include <QString>
#include <array>

// The six columns of a comment table, in their order on screen. Each
// column's identifier also names the cell view that draws it.
namespace CommentTableColumn {

enum Column { roomPosition, time, icon, comment, userId, premium };
inline constexpr int count = 6;

inline const std::array<QString, count> identifiers = {
    QStringLiteral("RoomPositionColumn"), QStringLiteral("TimeColumn"),   QStringLiteral("IconColumn"),
    QStringLiteral("CommentColumn"),      QStringLiteral("UserIdColumn"), QStringLiteral("PremiumColumn"),
};

inline QString identifier(int column)
{
    return column >= 0 && column < count ? identifiers[size_t(column)] : QString();
}

} // namespace CommentTableColumn
