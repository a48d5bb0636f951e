#pragma once

#include <QList>
#include <QSet>
#include <cstdint>
#include <functional>
#include <optional>

class QTableView;

// Where the reader is in a comment table, held by the message numbers of its
// rows so that it outlives a reload of every row: the row at the top of the
// view and how far it is scrolled past, the current row and the selected
// rows. A scroll value alone would show other rows once the heights above
// the top row change.
class ReaderPlace
{
public:
    using MessageNoOfRow = std::function<std::optional<int64_t>(int row)>;

    // The place in `table` now; `messageNoOfRow` names each row's message.
    static ReaderPlace take(const QTableView *table, const MessageNoOfRow &messageNoOfRow);

    // Shows the same top row scrolled past as far as before and selects the
    // same messages, in `table` whose rows now hold `messageNos` (in row
    // order). A message no longer among them is left out; without the top
    // row's message the scroll value stays.
    void restore(QTableView *table, const QList<int64_t> &messageNos) const;

private:
    std::optional<int64_t> m_topMessageNo;
    int m_topOffset = 0;
    std::optional<int64_t> m_currentMessageNo;
    QSet<int64_t> m_selectedMessageNos;
};
