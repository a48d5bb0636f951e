/*
 * Builds the watch page address of a live program and reads the thumbnail address out of that
 * page's HTML, giving none as soon as one step of the search fails.
 */
#include "LiveWatchPage.h"

#include "Infrastructures/HtmlDocument.h"
#include "Infrastructures/ServiceHosts.h"

namespace LiveWatchPage {

QUrl pageUrl(const QString &liveProgramId)
{
    return ServiceHosts::url(ServiceHosts::serviceLiveKey, QStringLiteral("/watch/") + liveProgramId);
}

std::optional<QUrl> extractThumbnailUrl(const QString &html)
{
    const auto document = HtmlDocument::parse(html);
    if (!document)
        return std::nullopt;
    const auto meta = document->first("//meta[@property=\"og:image\"]");
    if (!meta)
        return std::nullopt;
    const auto content = meta->attribute("content");
    if (!content || content->isEmpty())
        return std::nullopt;
    // Strict mode rejects a malformed address instead of trying to repair it.
    const QUrl url(*content, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

} // namespace LiveWatchPage
