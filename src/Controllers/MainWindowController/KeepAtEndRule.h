#pragma once

class QTableView;

// The rule every comment table follows when its rows change: a reader at the
// end (within `margin` points) follows the new rows, one who scrolled further
// up keeps the place. Take isAtEnd() before the change; scroll to the end
// after it when it was true.
namespace KeepAtEndRule {

inline constexpr double margin = 16;

// Whether the bottom of the visible rows plus `margin` reaches the height of
// all rows.
bool isAtEnd(const QTableView *table);
// The same for a viewport `viewportHeight` high at the same scroll value: a
// viewport that was just resized is measured at the height it had.
bool isAtEnd(const QTableView *table, int viewportHeight);

} // namespace KeepAtEndRule
