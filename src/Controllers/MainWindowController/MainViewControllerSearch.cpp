// Searching the shown rows: the search bar, finding the next and previous
// match, the background search and the matching of rows as they arrive.
// Nothing is applied, highlighted or matched while the bar is closed.

#include "MainViewController.h"

#include "CommentSearchQueue.h"
#include "CommentTableColumn.h"
#include "CommentTableModel.h"
#include "Controllers/CustomView/ClickTableView.h"
#include "Extensions/Views/SystemBeep.h"
#include "L10n.h"
#include "Managers/MessageContainer/MessageContainer.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <algorithm>
#include <utility>

namespace {

constexpr int searchBarSpacing = 8;
constexpr int searchBarInset = 6;

} // namespace

// Fills the container that buildViews() made. The other search functions use the field and the
// label without null tests, so this has to run before them.
void MainViewController::configureCommentSearchBar()
{
    // This hidden state is what "closed" means for the search. The functions below ask isHidden()
    // and not isVisible(), since a bar that is open in a window not yet shown is invisible but not
    // hidden.
    m_commentSearchContainerView->hide();

    m_commentSearchField = new QLineEdit(m_commentSearchContainerView);
    m_commentSearchField->setPlaceholderText(L10n::searchCommentsOrUsernames());
    m_commentSearchField->setClearButtonEnabled(true);
    m_commentSearchField->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    m_commentSearchStatusLabel = new QLabel(L10n::commentSearchStatusEmpty(), m_commentSearchContainerView);
    m_commentSearchStatusLabel->setTextFormat(Qt::PlainText);
    m_commentSearchStatusLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont statusFont = m_commentSearchStatusLabel->font();
    // Scales with the system font: 13 points become 11.
    statusFont.setPointSizeF(statusFont.pointSizeF() * 11.0 / 13.0);
    m_commentSearchStatusLabel->setFont(statusFont);
    QPalette statusPalette = m_commentSearchStatusLabel->palette();
    // Gives the status the dimmer colour of placeholder text.
    statusPalette.setColor(QPalette::WindowText, statusPalette.color(QPalette::PlaceholderText));
    m_commentSearchStatusLabel->setPalette(statusPalette);
    // The label keeps to the width of its text, and the expanding field takes the rest.
    m_commentSearchStatusLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);

    auto *stack = new QHBoxLayout(m_commentSearchContainerView);
    stack->setSpacing(searchBarSpacing);
    stack->setContentsMargins(searchBarInset, searchBarInset, searchBarInset, searchBarInset);
    stack->addWidget(m_commentSearchField, 0, Qt::AlignVCenter);
    stack->addWidget(m_commentSearchStatusLabel, 0, Qt::AlignVCenter);

    // The field searches on Return only; typing just tells what it holds.
    connect(m_commentSearchField, &QLineEdit::textChanged, this, &MainViewController::commentSearchTextDidChange);
    connect(m_commentSearchField, &QLineEdit::returnPressed, this, &MainViewController::commentSearchFieldSubmitted);
    TextCommandFilter::install(m_commentSearchField, [this](QWidget *field, TextCommand command) {
        return doCommandBySelector(field, command);
    });
}

QLineEdit *MainViewController::commentSearchField() const
{
    return m_commentSearchField;
}

std::optional<QString> MainViewController::trimmedCommentSearchText() const
{
    const QString text = m_commentSearchField->text().trimmed();
    // Blanks count as no text: "  abc " gives "abc", and a field holding just spaces gives
    // nothing.
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

void MainViewController::commentSearchTextDidChange()
{
    m_commentSearchState.updateTypedQuery(trimmedCommentSearchText());
    // Typing cancels a find that still waits for its result. Otherwise the table would jump to a
    // match for text that is no longer in the field.
    m_pendingCommentSearchDirection.reset();
    // A highlight goes as soon as the text differs from the one searched.
    reloadVisibleSearchCells();
}

void MainViewController::commentSearchFieldSubmitted()
{
    findComment(CommentSearchDirection::forward);
}

void MainViewController::showCommentSearch()
{
    if (!m_commentSearchContainerView->isHidden())
        return;
    m_commentSearchContainerView->show();
    // The field keeps its text while the bar is closed, so the state is told again what it holds.
    m_commentSearchState.updateTypedQuery(trimmedCommentSearchText());
    updateCommentSearchStatusLabel();
}

// Ends in one of four ways. Without text it beeps; with no query applied it starts a search and
// moves when the result comes; while a search runs it just notes the direction; otherwise it moves
// at once.
void MainViewController::findComment(CommentSearchDirection direction)
{
    m_commentSearchState.updateTypedQuery(trimmedCommentSearchText());
    if (!m_commentSearchState.typedQuery) {
        SystemBeep::beep();
        m_pendingCommentSearchDirection.reset();
        updateCommentSearchStatusLabel();
        return;
    }
    // One slot: a later find while the search runs replaces the direction.
    m_pendingCommentSearchDirection = direction;
    if (!m_commentSearchState.appliedQuery) {
        startCommentSearch();
        return;
    }
    if (m_commentSearchState.isSearching) {
        updateCommentSearchStatusLabel();
        return;
    }
    // The move happens right away, so the slot is emptied. A direction left in it would cause
    // another move when a later result arrives.
    m_pendingCommentSearchDirection.reset();
    moveToMatch(direction);
}

void MainViewController::startCommentSearch()
{
    const std::optional<CommentSearchState::SearchRequest> request = m_commentSearchState.makeRequest();
    if (!request) {
        updateCommentSearchStatusLabel();
        return;
    }
    MessageList rows;
    {
        // The blocks of rows are shared, not copied.
        const MessageContainer::Lock lock = m_messageContainer->lock();
        // Taken under the lock, which is released before the search starts, so chats can go on
        // being appended while the queue works on this list.
        rows = m_messageContainer->filteredMessages();
    }
    const std::optional<QString> community = m_live ? std::optional<QString>(communityId()) : std::nullopt;
    updateCommentSearchStatusLabel();
    // The result comes back with the generation of its request, which finish() uses to decide
    // whether it still applies.
    m_commentSearchQueue->search(rows, *request, community, this, [this](const QList<int> &matches, int generation) {
        applyCommentSearchResult(matches, generation);
    });
}

void MainViewController::applyCommentSearchResult(const QList<int> &rows, int generation)
{
    // A result that is turned down changes nothing: no repaint, no move, and a waiting direction
    // stays for the result to come.
    if (!m_commentSearchState.finish(rows, generation))
        return;
    reloadVisibleSearchCells();
    // Reading the direction empties the slot in the same step, so one find moves once. Without a
    // waiting find the selection stays and only the status changes.
    if (const std::optional<CommentSearchDirection> direction = std::exchange(m_pendingCommentSearchDirection, {}))
        moveToMatch(*direction);
    else
        updateCommentSearchStatusLabel();
}

void MainViewController::moveToMatch(CommentSearchDirection direction)
{
    const QList<int> &matches = m_commentSearchState.matchedRows;
    if (!matches.isEmpty()) {
        selectMatchedRow(nextMatchedRow(direction, matches, selectedRow()));
        return;
    }
    SystemBeep::beep();
    updateCommentSearchStatusLabel();
}

// Wraps around at both ends. With matches 3, 8 and 12, forward from 12 gives 3 and backward from 3
// gives 12; with row 5 selected, forward gives 3 and backward 12. The list must not be empty,
// which moveToMatch() checks.
int MainViewController::nextMatchedRow(CommentSearchDirection direction, const QList<int> &matchedRows,
                                       int selectedRow)
{
    const qsizetype count = matchedRows.size();
    // Only a selected match gives a position; a row between matches does not.
    const qsizetype position = matchedRows.indexOf(selectedRow);
    if (direction == CommentSearchDirection::forward)
        return position < 0 ? matchedRows.first() : matchedRows.at((position + 1) % count);
    // Adding the count keeps the remainder from going negative: from position 0 of 3 it is (0 - 1
    // + 3) % 3 = 2, where -1 % 3 would be -1.
    return position < 0 ? matchedRows.last() : matchedRows.at((position - 1 + count) % count);
}

void MainViewController::selectMatchedRow(int row)
{
    // A match may be among the rows that have not gone into the table yet.
    insertRowsAtEnd();
    const QModelIndex index = m_tableModel->index(row, CommentTableColumn::comment);
    // The table may not have the row even now; the selection then stays as it was.
    if (!index.isValid())
        return;
    QItemSelectionModel *selection = m_tableView->selectionModel();
    // Selects the whole row and makes it current in one step. selectedRow() depends on both, and
    // through it the next find and the position in the status.
    selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_tableView->scrollTo(index);
    // The rows now in view get their measured heights, which may move the
    // row again.
    updateVisibleRowHeights();
    m_tableView->scrollTo(index);
    updateCommentSearchStatusLabel();
}

int MainViewController::selectedRow() const
{
    const QItemSelectionModel *selection = m_tableView->selectionModel();
    const QModelIndex current = selection->currentIndex();
    // The current row counts only if it is selected as a whole. Otherwise the last of the selected
    // rows is taken, or -1 for none, which is no match and so makes a find start from the first or
    // last one.
    if (current.isValid() && selection->isRowSelected(current.row()))
        return current.row();
    const QModelIndexList rows = selection->selectedRows();
    return rows.isEmpty() ? -1 : rows.last().row();
}

void MainViewController::updateCommentSearchStatusLabel()
{
    if (m_commentSearchContainerView->isHidden())
        return;
    const CommentSearchState &state = m_commentSearchState;
    QString text;
    // The order of the tests matters: an empty field wins over a running search, and a running
    // search over a query not applied yet. An applied query without matches shows the same text as
    // an empty field.
    if (!state.typedQuery)
        text = L10n::commentSearchStatusEmpty();
    else if (state.isSearching)
        text = L10n::commentSearchStatusSearching();
    else if (!state.appliedQuery || !state.isTypedQueryApplied())
        text = L10n::commentSearchStatusSubmit();
    else if (!state.matchedRows.isEmpty())
        text = L10n::commentSearchStatusPosition(state.matchPosition(selectedRow()), state.matchedRows.size());
    else
        text = L10n::commentSearchStatusEmpty();
    m_commentSearchStatusLabel->setText(text);
}

// There is a highlight only while the bar is open, no search runs and the field still holds the
// applied query. Otherwise the result is empty, which stands for no highlight.
std::optional<QString> MainViewController::commentSearchHighlightQuery() const
{
    const CommentSearchState &state = m_commentSearchState;
    if (m_commentSearchContainerView->isHidden() || state.isSearching)
        return std::nullopt;
    if (state.typedQuery && state.isTypedQueryApplied())
        return state.appliedQuery;
    return std::nullopt;
}

void MainViewController::reloadVisibleSearchCells()
{
    // Only rows in view need repainting; others are drawn with the current highlight when they
    // scroll in. The end index is not part of the range.
    const auto [first, end] = visibleRowIndexes();
    for (int row = first; row < end; ++row) {
        for (int column : {int(CommentTableColumn::comment), int(CommentTableColumn::userId)})
            m_tableView->update(m_tableModel->index(row, column));
    }
    updateCommentSearchStatusLabel();
}

// Gives the first row in view and the one after the last, so equal numbers, as in {0, 0}, mean no
// rows.
QPair<int, int> MainViewController::visibleRowIndexes() const
{
    const int viewportHeight = m_tableView->viewport()->height();
    const int first = m_tableView->rowAt(0);
    if (first < 0 || viewportHeight <= 0)
        return {0, 0};
    // There is no row at the bottom edge when the table is shorter than its viewport; the last row
    // of the model is then the last in view.
    int last = m_tableView->rowAt(viewportHeight - 1);
    if (last < 0)
        last = m_tableModel->rowCount() - 1;
    qsizetype shownCount = 0;
    {
        const MessageContainer::Lock lock = m_messageContainer->lock();
        shownCount = m_messageContainer->filteredMessages().size();
    }
    // The table and the container can differ in length, so the end is capped: with last row 24 and
    // 20 messages the end is 20, not 25.
    const int end = int(std::min<qsizetype>(last + 1, shownCount));
    return first < end ? QPair<int, int>(first, end) : QPair<int, int>(0, 0);
}

void MainViewController::resetCommentSearch()
{
    // A waiting direction goes as well, so no later result can move the selection for a search
    // that was dropped.
    m_pendingCommentSearchDirection.reset();
    m_commentSearchState.reset();
}

// Extends the result of an applied search by rows that have just arrived, so the search need not
// run again over the whole table.
void MainViewController::matchAppendedRows(const QList<Message> &rows, qsizetype firstIndex)
{
    const CommentSearchState &state = m_commentSearchState;
    if (!state.isTypedQueryApplied() || !state.normalizedQuery || rows.isEmpty())
        return;
    QList<int> matches = matchingRows(rows, *state.normalizedQuery);
    if (matches.isEmpty())
        return;
    // The matches count from the start of the batch and are moved to table rows here: match 2 of a
    // batch starting at row 120 becomes row 122.
    for (int &match : matches)
        match += int(firstIndex);
    m_commentSearchState.addAppendedMatches(matches);
}

QList<int> MainViewController::matchingRows(const QList<Message> &rows, const QString &query) const
{
    QList<int> matches;
    // One matcher serves the whole list, and the indexes returned are places in that list, not
    // table rows.
    CommentSearchMatcher matcher(query, commentSearchNameLookup());
    for (qsizetype index = 0; index < rows.size(); ++index) {
        if (matcher.matches(rows.at(index)))
            matches.append(int(index));
    }
    return matches;
}

void MainViewController::rematchRefreshedRow(qsizetype row, const Message &message)
{
    const CommentSearchState &state = m_commentSearchState;
    if (!state.isTypedQueryApplied() || !state.normalizedQuery)
        return;
    // The row is matched as a list of one, so a result that is not empty means a match. The answer
    // is passed on either way, because a refreshed row can lose its match as well as gain one.
    m_commentSearchState.updateMatch(int(row), !matchingRows({message}, *state.normalizedQuery).isEmpty());
}

CommentSearchMatcher::NameLookup MainViewController::commentSearchNameLookup() const
{
    // The same choice of community as in startCommentSearch(), so arriving rows are matched by the
    // same names as those of the background search.
    const std::optional<QString> community = m_live ? std::optional<QString>(communityId()) : std::nullopt;
    return CommentSearchQueue::nameLookup(m_handleNameManager, m_nicoManager.get(), community);
}
