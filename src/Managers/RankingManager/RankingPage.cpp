/*
 * Builds the addresses of the ranking pages and reads live program ids and their ranks from the
 * HTML. An entry counts only when its rank, link and live id are all found; a bad one is skipped
 * and the rest of the page is still read.
 */
#include "RankingPage.h"

#include "Extensions/LiveProgramId.h"
#include "Extensions/NumberText.h"
#include "Infrastructures/HtmlDocument.h"
#include "Infrastructures/ServiceHosts.h"

#include <limits>
#include <optional>

namespace RankingPage {

namespace {

// An optional sign and ASCII digits, nothing else (no spaces).
std::optional<int> parseRank(const QString &text)
{
    const std::optional<qint64> rank = NumberText::decimalInteger(text);
    // Checked while still 64 bits wide: 2147483648 is refused instead of being changed by the
    // narrowing.
    if (!rank || *rank < std::numeric_limits<int>::min() || *rank > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(*rank);
}

} // namespace

QUrl makePageUrl(int page, qint64 nowMsecsSinceEpoch)
{
    QUrl url = ServiceHosts::url(ServiceHosts::rankingSiteKey, QStringLiteral("/live/ajax.cgi"));
    QString query = QStringLiteral("column=1&sites=NCU");
    // Page 1 goes without the parameter; page 3 adds "&page=3" before the timestamp.
    if (page != 1)
        query += QStringLiteral("&page=") + QString::number(page);
    query += QStringLiteral("&_=") + QString::number(nowMsecsSinceEpoch);
    url.setQuery(query);
    return url;
}

QHash<QString, int> parseRanks(const QString &html)
{
    QHash<QString, int> ranks;
    const auto document = HtmlDocument::parse(html);
    if (!document)
        return ranks;
    // Each entry's rank and link are looked up inside that entry.
    for (const HtmlElement &entry : document->select("//li[contains(@class, \"live\")]")) {
        // The leading dot keeps the XPath search inside this entry; a plain "//div" would search
        // the whole document from its root.
        const auto rankElement = entry.first(".//div[@class=\"rank\"]");
        if (!rankElement)
            continue;
        const auto rank = parseRank(rankElement->text());
        if (!rank)
            continue;
        const auto link = entry.first(".//a[@class=\"liveurl\"]");
        const auto address = link ? link->attribute("href") : std::nullopt;
        if (!address)
            continue;
        const auto liveId = LiveProgramId::find(*address);
        if (!liveId)
            continue;
        // If an id occurs twice on the page, the later entry wins.
        ranks.insert(*liveId, *rank);
    }
    return ranks;
}

} // namespace RankingPage
