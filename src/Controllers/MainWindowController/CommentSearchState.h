#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

// Where a window's comment search stands: the text typed, the text last
// searched for, the rows that matched it, and whether a background search
// is still running. Changed on the main thread only.
//
// Every change of the typed text, every new search and every reset raises
// `generation`; a background search carries the generation it started with,
// and its result is taken only while that is still the current one. Rows
// appended or replaced while a search runs wait in the pending fields and
// are merged when it finishes.
struct CommentSearchState {
    // What one background search is given.
    struct SearchRequest {
        QString normalizedQuery;
        int generation = 0;
    };

    std::optional<QString> typedQuery;
    std::optional<QString> appliedQuery;
    std::optional<QString> normalizedQuery;
    // Indexes of matching shown rows, ascending.
    QList<int> matchedRows;
    bool isSearching = false;
    int generation = 0;
    QList<int> pendingMatchedRows;
    // Row -> whether it matches now, for rows replaced during a search.
    QHash<int, bool> pendingUpdatedMatches;

    // A new typed text drops whatever was searched before.
    void updateTypedQuery(const std::optional<QString> &query);
    // Starts a search of the typed text; none without one.
    std::optional<SearchRequest> makeRequest();
    // Takes a search result; false when it belongs to an older generation.
    bool finish(const QList<int> &rows, int resultGeneration);
    // A shown row was replaced in place and now matches or not.
    void updateMatch(int row, bool matches);
    // Forgets the searched text and its matches; the typed text stays.
    void reset();

    // The typed text is the one searched for (both none counts too).
    bool isTypedQueryApplied() const { return typedQuery == appliedQuery; }
    // Matches among rows appended at the end; `rows` ascending, past every match.
    void addAppendedMatches(const QList<int> &rows);
    // The position of `row` among the matches, from 1; 0 when it is no match.
    qsizetype matchPosition(int row) const;
};
