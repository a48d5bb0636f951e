#pragma once

#include <QHash>
#include <QSizeF>
#include <cstdint>
#include <optional>

// The heights of a comment table's rows, by the message number of the row,
// each measured once. A height holds for the column widths it was measured
// at: asked for other widths (a stretching column follows the window without
// a resize of its own), the cache starts over.
class RowHeightCache
{
public:
    // The height of `messageNo` at `columnWidths`, from the cache or else
    // measure() (which is then kept).
    template <typename Measure>
    double height(int64_t messageNo, const QSizeF &columnWidths, Measure measure)
    {
        if (columnWidths != m_columnWidths) {
            m_heights.clear();
            m_columnWidths = columnWidths;
        }
        if (const auto cached = m_heights.constFind(messageNo); cached != m_heights.constEnd())
            return *cached;
        const double measured = measure();
        m_heights.insert(messageNo, measured);
        return measured;
    }

    // The height of `messageNo` measured at `columnWidths`, when there is one.
    std::optional<double> cachedHeight(int64_t messageNo, const QSizeF &columnWidths) const
    {
        if (columnWidths != m_columnWidths)
            return std::nullopt;
        if (const auto cached = m_heights.constFind(messageNo); cached != m_heights.constEnd())
            return *cached;
        return std::nullopt;
    }

    void clear() { m_heights.clear(); }
    void remove(int64_t messageNo) { m_heights.remove(messageNo); }
    qsizetype size() const { return m_heights.size(); }
    bool contains(int64_t messageNo) const { return m_heights.contains(messageNo); }

private:
    QHash<int64_t, double> m_heights;
    QSizeF m_columnWidths;
};
