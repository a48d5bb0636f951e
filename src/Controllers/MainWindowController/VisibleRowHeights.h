#pragma once

#include <functional>

class QTableView;

// Gives the rows of a table that are in view the heights their owner
// measures; rows not shown yet keep the table's default row height as an
// estimate until they come into view. No layout ever asks every row.
class VisibleRowHeights
{
public:
    using HeightOfRow = std::function<double(int row)>;

    // `table` outlives this object (its owner holds both).
    VisibleRowHeights(QTableView *table, HeightOfRow heightOfRow);

    // Gives `row` its measured height, rounded up to whole points; true when
    // that changed it.
    bool apply(int row);

    // Measures the rows in view, again while measuring brought other rows
    // into view (a few passes at most). A table scrolled to its end stays at
    // its end. Calls made while it runs (by its own scrolling) do nothing.
    void update();

private:
    QTableView *m_table;
    HeightOfRow m_heightOfRow;
    bool m_updating = false;
};
