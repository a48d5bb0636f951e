/*
 * Opens an address only after isWebPage accepts it, through the opener that was set or, when there
 * is none, through the desktop's service.
 */
#include "WebPageOpener.h"

#include "Infrastructures/Logger.h"

#include <QDesktopServices>
#include <utility>

namespace WebPageOpener {

namespace {

Opener &currentOpener()
{
    static Opener opener;
    return opener;
}

bool isWebPage(const QUrl &url)
{
    const QString scheme = url.scheme();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
           && !url.host().isEmpty();
}

} // namespace

bool openUrl(const QUrl &url)
{
    if (!isWebPage(url)) {
        // The scheme alone: the rest of a refused address may be anything.
        LOG_ERROR(QStringLiteral("Refused to open an address that is not an http or https page (scheme \"%1\").")
                      .arg(url.scheme()));
        return false;
    }
    const Opener &opener = currentOpener();
    return opener ? opener(url) : QDesktopServices::openUrl(url);
}

Opener setOpener(Opener opener)
{
    return std::exchange(currentOpener(), std::move(opener));
}

} // namespace WebPageOpener
