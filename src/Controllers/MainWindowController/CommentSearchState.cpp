/*
 * Keeps a comment search's matches right while a background run and live row changes overlap.
 * makeRequest() empties the old matches and stamps a request with a new generation. Until finish()
 * accepts that generation, changed rows gather in the pending fields; at other times they go
 * straight into matchedRows.
 */
#include "CommentSearchState.h"

#include <algorithm>

void CommentSearchState::updateTypedQuery(const std::optional<QString> &query)
{
    if (query == typedQuery)
        return;
    typedQuery = query;
    reset();
}

std::optional<CommentSearchState::SearchRequest> CommentSearchState::makeRequest()
{
    appliedQuery = typedQuery;
    normalizedQuery = typedQuery ? std::optional<QString>(typedQuery->toLower()) : std::nullopt;
    matchedRows.clear();
    pendingMatchedRows.clear();
    pendingUpdatedMatches.clear();
    isSearching = typedQuery.has_value();
    ++generation;
    if (!normalizedQuery)
        return std::nullopt;
    return SearchRequest{*normalizedQuery, generation};
}

bool CommentSearchState::finish(const QList<int> &rows, int resultGeneration)
{
    // An outdated result leaves the pending fields alone, because they belong to whichever search
    // is current now.
    if (resultGeneration != generation)
        return false;
    isSearching = false;
    QList<int> merged = rows + pendingMatchedRows;
    // Updates are applied last, over both lists, so their verdict wins: rows {2, 5}, pending {9}
    // and updates {5: false, 7: true} give {2, 7, 9}.
    for (auto update = pendingUpdatedMatches.cbegin(); update != pendingUpdatedMatches.cend(); ++update) {
        merged.removeAll(update.key());
        if (update.value())
            merged.append(update.key());
    }
    std::sort(merged.begin(), merged.end());
    merged.erase(std::unique(merged.begin(), merged.end()), merged.end());
    matchedRows = merged;
    pendingMatchedRows.clear();
    pendingUpdatedMatches.clear();
    return true;
}

void CommentSearchState::updateMatch(int row, bool matches)
{
    if (isSearching) {
        pendingUpdatedMatches.insert(row, matches);
        return;
    }
    matchedRows.removeAll(row);
    if (matches) {
        matchedRows.append(row);
        std::sort(matchedRows.begin(), matchedRows.end());
    }
}

void CommentSearchState::reset()
{
    appliedQuery.reset();
    normalizedQuery.reset();
    matchedRows.clear();
    pendingMatchedRows.clear();
    pendingUpdatedMatches.clear();
    isSearching = false;
    ++generation;
}

void CommentSearchState::addAppendedMatches(const QList<int> &rows)
{
    if (isSearching)
        pendingMatchedRows.append(rows);
    else
        matchedRows.append(rows);
}

qsizetype CommentSearchState::matchPosition(int row) const
{
    // The binary search relies on ascending order: in {2, 7, 9}, row 7 gives 2, while row 8 lands
    // on 9 and gives 0.
    const auto found = std::lower_bound(matchedRows.cbegin(), matchedRows.cend(), row);
    if (found == matchedRows.cend() || *found != row)
        return 0;
    return found - matchedRows.cbegin() + 1;
}
