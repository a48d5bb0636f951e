#pragma once

#include <QObject>
#include <functional>
#include <optional>

class QTableView;

// Gives the rows of a table that are in view the heights their owner
// measures; rows not shown yet keep an estimated height until they come into
// view. No layout ever asks every row: the table's row header is fixed and
// hidden, and the rows in view are measured again whenever the table
// scrolls or its viewport changes size.
class VisibleRowHeights : public QObject
{
    Q_OBJECT
public:
    using HeightOfRow = std::function<double(int row)>;

    // `table` outlives this object (its owner holds both).
    VisibleRowHeights(QTableView *table, HeightOfRow heightOfRow, double estimatedRowHeight);

    // The height of rows that were not measured yet, rounded up.
    void setEstimatedRowHeight(double height);

    // Gives `row` its measured height, rounded up to whole points; true when
    // that changed it.
    bool apply(int row);
    // The same for rows just added at the end, `first` to the last row, as
    // many of them as the end of the table shows: no row above them moves,
    // so the rows already drawn are left as drawn (the table's own handling
    // of a row's new height would repaint the whole view of a table scrolled
    // to its end).
    void applyToRowsAtEnd(int first);

    // After the table's rows were all replaced (every row is back at the
    // estimate): gives each row whose height `knownHeight` already knows that
    // height again, so rows measured before need no measuring and the rows
    // above the reader keep their heights. Rows without one stay estimated.
    void applyKnownHeights(const std::function<std::optional<double>(int row)> &knownHeight);

    // Measures the rows in view, again while measuring brought other rows
    // into view (a few passes at most). A table scrolled to its end stays at
    // its end. Calls made while it runs (by its own scrolling) do nothing.
    void update();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QTableView *m_table;
    HeightOfRow m_heightOfRow;
    bool m_updating = false;
};
