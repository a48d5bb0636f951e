#include "VisibleRowHeights.h"

#include "Infrastructures/MainThread.h"

#include <QEvent>
#include <QHeaderView>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTableView>
#include <cmath>

namespace {

// Passes over the visible rows at most.
constexpr int heightPasses = 4;

} // namespace

VisibleRowHeights::VisibleRowHeights(QTableView *table, HeightOfRow heightOfRow, double estimatedRowHeight)
    : m_table(table)
    , m_heightOfRow(std::move(heightOfRow))
{
    // The header never asks the cells: that would walk every row.
    QHeaderView *rows = table->verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setMinimumSectionSize(1);
    setEstimatedRowHeight(estimatedRowHeight);
    connect(table->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { update(); });
    table->viewport()->installEventFilter(this);
}

void VisibleRowHeights::setEstimatedRowHeight(double height)
{
    m_table->verticalHeader()->setDefaultSectionSize(int(std::ceil(height)));
}

bool VisibleRowHeights::eventFilter(QObject *watched, QEvent *event)
{
    // Another viewport shows other rows, and a stretching column may have
    // changed its width: measured once the resize is over.
    if (watched == m_table->viewport() && event->type() == QEvent::Resize)
        MainThread::post([this] { update(); }, this);
    return QObject::eventFilter(watched, event);
}

bool VisibleRowHeights::apply(int row)
{
    QHeaderView *rows = m_table->verticalHeader();
    const int height = int(std::ceil(m_heightOfRow(row)));
    if (rows->sectionSize(row) == height)
        return false;
    rows->resizeSection(row, height);
    return true;
}

void VisibleRowHeights::applyToRowsAtEnd(int first)
{
    if (!m_table->model())
        return;
    QHeaderView *rows = m_table->verticalHeader();
    const QSignalBlocker quiet(rows);
    // From the end up, as far as the end brings rows into view: rows of a
    // long burst above them keep their estimate until they are shown.
    const int viewportHeight = m_table->viewport()->height();
    int measured = 0;
    for (int row = m_table->model()->rowCount() - 1; row >= std::max(0, first) && measured < viewportHeight; --row) {
        apply(row);
        measured += rows->sectionSize(row);
    }
}

void VisibleRowHeights::applyKnownHeights(const std::function<std::optional<double>(int row)> &knownHeight)
{
    if (!m_table->model())
        return;
    QHeaderView *rows = m_table->verticalHeader();
    const int count = m_table->model()->rowCount();
    for (int row = 0; row < count; ++row) {
        if (const std::optional<double> height = knownHeight(row)) {
            if (const int rounded = int(std::ceil(*height)); rows->sectionSize(row) != rounded)
                rows->resizeSection(row, rounded);
        }
    }
}

void VisibleRowHeights::update()
{
    if (m_updating || !m_table->model())
        return;
    m_updating = true;
    const QHeaderView *rows = m_table->verticalHeader();
    QScrollBar *bar = m_table->verticalScrollBar();
    for (int pass = 0; pass < heightPasses; ++pass) {
        const int count = m_table->model()->rowCount();
        if (count == 0)
            break;
        // Measuring can move the end: a reader at the end stays there.
        const bool atBottom = bar->value() >= bar->maximum();
        const int viewportHeight = m_table->viewport()->height();
        const int first = std::max(0, rows->visualIndexAt(0));
        int last = rows->visualIndexAt(std::max(0, viewportHeight - 1));
        if (last < 0)
            last = count - 1;
        bool changed = false;
        for (int row = first; row <= last; ++row)
            changed |= apply(row);
        if (!changed)
            break;
        m_table->doItemsLayout();
        if (atBottom)
            bar->setValue(bar->maximum());
    }
    m_updating = false;
}
