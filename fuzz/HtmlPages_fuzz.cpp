// Feeds arbitrary pages, with the Content-Type they came with, through the
// steps their managers take: the body decoded as the response declares, then
// the ranking entries and the watch page's thumbnail read with the HTML reader.

#include "FuzzSupport.h"
#include "Infrastructures/Http/HttpResponse.h"
#include "Managers/LiveThumbnailManager/LiveWatchPage.h"
#include "Managers/RankingManager/RankingPage.h"

#include <QRegularExpression>
#include <cstdint>

namespace {

using FuzzSupport::require;

void checkRanking(const QString &html)
{
    static const QRegularExpression liveId(QStringLiteral("^lv[0-9]{9,}$"));
    const QHash<QString, int> ranks = RankingPage::parseRanks(html);
    for (auto it = ranks.cbegin(); it != ranks.cend(); ++it)
        require(liveId.match(it.key()).hasMatch(), "a ranking entry is keyed by something other than a live id");
}

void checkWatchPage(const QString &html)
{
    if (const std::optional<QUrl> thumbnail = LiveWatchPage::extractThumbnailUrl(html))
        require(thumbnail->isValid() && !thumbnail->isEmpty(), "a thumbnail address is invalid or empty");
}

} // namespace

// Input: the Content-Type value on the first line, then the body.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzSupport::prepare();
    const QByteArray input = FuzzSupport::bytes(data, size);
    const qsizetype newline = input.indexOf('\n');
    HttpResponse response;
    response.statusCode = 200;
    if (newline >= 0)
        response.headers.set("Content-Type", input.left(newline));
    const QString html = decodeHttpText(newline < 0 ? input : input.mid(newline + 1), &response);
    checkRanking(html);
    checkWatchPage(html);
    return 0;
}
