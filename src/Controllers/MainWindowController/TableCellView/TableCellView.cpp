/*
 * Runs the shared drawing cycle of the column cells. paint() marks the current row, clears the
 * colours left by the row before and lets the preparer configure the cell; paintCell() then fills
 * the layers and hands over to the subclass's paintContent(). The static helpers give the
 * subclasses one look for labels and selection.
 */
#include "TableCellView.h"

#include "Extensions/UIHelper.h"

#include <QAbstractItemView>
#include <QPainter>

namespace {

constexpr int barWidth = 4;
constexpr int labelInset = 4;

} // namespace

TableCellView::TableCellView(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

void TableCellView::attach(QAbstractItemView *view, int column)
{
    m_view = view;
    // The view does not take ownership of a delegate, so this object has to be kept alive by its
    // parent or its creator.
    view->setItemDelegateForColumn(column, this);
}

void TableCellView::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The one cell object serves every row, as a reused cell view does: it
    // is configured for this row now, while it is drawn.
    auto &cell = const_cast<TableCellView &>(*this);
    cell.m_currentRow = index.row();
    // A reused cell starts without the background of the row it drew before.
    cell.m_backgroundColor.reset();
    cell.m_flashColor.reset();
    // Without a preparer, or when it returns false, not even the background or the selection is
    // drawn.
    if (m_preparer && m_preparer(cell, index))
        paintCell(painter, option);
    cell.m_currentRow = -1;
}

void TableCellView::paintCell(QPainter *painter, const QStyleOptionViewItem &option) const
{
    // Subclasses change the font, pen and render hints freely; save and restore keep that from
    // leaking into the next cell.
    painter->save();
    if (m_backgroundColor)
        painter->fillRect(option.rect, *m_backgroundColor);
    if (m_flashColor)
        painter->fillRect(option.rect, *m_flashColor);
    // The order sets what covers what: user colour, flash, selection, then content. An opaque
    // highlight hides both colours below it.
    if (option.state & QStyle::State_Selected)
        painter->fillRect(option.rect, option.palette.brush(QPalette::Highlight));
    paintContent(painter, option.rect, option);
    painter->restore();
}

QFont TableCellView::labelFont(const std::optional<double> &fontSize)
{
    return UIHelper::systemFont(fontSize.value_or(13.0));
}

void TableCellView::repaintColumn() const
{
    // m_view is null before attach() and again once the view is destroyed. The update covers the
    // whole viewport, not just this column, and is only scheduled, so several pictures arriving
    // together can share one repaint.
    if (m_view)
        m_view->viewport()->update();
}

QColor TableCellView::labelColor(const QStyleOptionViewItem &option)
{
    return selectedTextColor(option).value_or(option.palette.color(QPalette::Text));
}

std::optional<QColor> TableCellView::selectedTextColor(const QStyleOptionViewItem &option)
{
    if (option.state & QStyle::State_Selected)
        return option.palette.color(QPalette::HighlightedText);
    return std::nullopt;
}

void TableCellView::paintBarAndLabel(QPainter *painter, const QRect &rect, const QStyleOptionViewItem &option,
                                     const QColor &barColor, const QString &label, const QFont &font)
{
    painter->fillRect(QRect(rect.left(), rect.top(), barWidth, rect.height()), barColor);
    if (label.isEmpty())
        return;
    painter->setFont(font);
    painter->setPen(labelColor(option));
    // A cell 100 wide leaves 100 - 4 - 4 - 4 = 88 for the label, and longer text ends in an
    // ellipsis.
    const QRect textRect = rect.adjusted(barWidth + labelInset, 0, -labelInset, 0);
    const QString shown = painter->fontMetrics().elidedText(label, Qt::ElideRight, textRect.width());
    painter->drawText(textRect, int(Qt::AlignVCenter | Qt::AlignLeft) | Qt::TextSingleLine, shown);
}
