#pragma once

#include <QAbstractItemView>
#include <QColor>
#include <QFont>
#include <QPointer>
#include <QStyledItemDelegate>
#include <functional>
#include <optional>


// The base of the comment table's cells. A cell is an item delegate that
// serves every row of its column the way a reused cell view does: right
// before a row is drawn, the table's owner configures the cell for that row
// (the preparer), then the cell draws what it was given. No widget exists per
// row, so a table of any length costs only the rows on screen.
//
//   cell->attach(tableView, column);
//   cell->setPreparer([owner](TableCellView &cell, const QModelIndex &index) {
//       return owner->configure(cell, index);    // false: draw nothing
//   });
class TableCellView : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using Preparer = std::function<bool(TableCellView &cell, const QModelIndex &index)>;

    explicit TableCellView(QObject *parent = nullptr);

    // Becomes the delegate of `column` of `view`.
    void attach(QAbstractItemView *view, int column);
    void setPreparer(Preparer preparer) { m_preparer = std::move(preparer); }

    // The layer background: a user's colour behind the whole cell.
    void setBackgroundColor(const std::optional<QColor> &color) { m_backgroundColor = color; }
    const std::optional<QColor> &backgroundColor() const { return m_backgroundColor; }
    // A colour drawn over the background while the cell flashes.
    void setFlashColor(const std::optional<QColor> &color) { m_flashColor = color; }
    const std::optional<QColor> &flashColor() const { return m_flashColor; }

    // The row being configured and drawn now; -1 outside of drawing.
    int currentRow() const { return m_currentRow; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The labels' font: the system font of `fontSize`, 13 when none.
    static QFont labelFont(const std::optional<double> &fontSize);

protected:
    // Draws the configured content; `selected` rows draw plain text in the
    // selection's text colour.
    virtual void paintContent(QPainter *painter, const QRect &rect, const QStyleOptionViewItem &option) const = 0;

    // Every visible cell of the column is drawn again.
    void repaintColumn() const;

    // The colour of plain label text in a row that may be selected.
    static QColor labelColor(const QStyleOptionViewItem &option);
    static std::optional<QColor> selectedTextColor(const QStyleOptionViewItem &option);

    // A bar at the left edge and a one-line label after it, the look of the
    // room-position and time cells.
    static void paintBarAndLabel(QPainter *painter, const QRect &rect, const QStyleOptionViewItem &option,
                                 const QColor &barColor, const QString &label, const QFont &font);

private:
    void paintCell(QPainter *painter, const QStyleOptionViewItem &option) const;

    QPointer<QAbstractItemView> m_view;
    Preparer m_preparer;
    std::optional<QColor> m_backgroundColor;
    std::optional<QColor> m_flashColor;
    int m_currentRow = -1;
};
