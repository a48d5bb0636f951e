#pragma once

#include <QHash>
#include <QString>
#include <QUrl>

// The ranking site's live-ranking pages: their addresses and what is read
// from them. The page layout is the other site's, and may change.
namespace RankingPage {

inline constexpr int pageCount = 5;

// Page `page` (1 to 5) of the ranking, on the host of the
// ServiceHosts::rankingSiteKey setting. `nowMsecsSinceEpoch` goes into the
// query so that no cache answers.
QUrl makePageUrl(int page, qint64 nowMsecsSinceEpoch);

// Live program id to rank of every well-formed entry of one page. Entries
// without a plain integer rank or without a live id in their link are
// skipped; a page that cannot be parsed gives an empty map.
QHash<QString, int> parseRanks(const QString &html);

} // namespace RankingPage
