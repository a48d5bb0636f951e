#pragma once

#include <QString>
#include <QUrl>
#include <optional>

// The public watch page of a live program, which names the program's
// thumbnail in its og:image meta element.
namespace LiveWatchPage {

// "/watch/" + the id on the host of the ServiceHosts::serviceLiveKey setting.
QUrl pageUrl(const QString &liveProgramId);

// The content of the page's first og:image meta element; none when there is
// no such element, it has no content, or the content is no URL.
std::optional<QUrl> extractThumbnailUrl(const QString &html);

} // namespace LiveWatchPage
