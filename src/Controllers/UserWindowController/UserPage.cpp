#include "UserPage.h"

#include "Extensions/Views/WebPageOpener.h"
#include "Infrastructures/ServiceHosts.h"
#include "Managers/NicoManager/NicoManager.h"

namespace UserPage {

std::optional<QUrl> url(const QString &userId)
{
    if (!NicoManager::isNumericUserId(userId))
        return std::nullopt;
    QUrl page = ServiceHosts::origin(ServiceHosts::serviceMainWebKey);
    // Encoded, the id stays one segment whatever it holds: it can neither
    // add segments nor start a query or a fragment.
    page.setPath(page.path(QUrl::FullyEncoded) + QStringLiteral("/user/")
                     + QString::fromLatin1(QUrl::toPercentEncoding(userId)),
                 QUrl::TolerantMode);
    return page;
}

bool open(const QString &userId)
{
    const std::optional<QUrl> page = url(userId);
    return page && WebPageOpener::openUrl(*page);
}

} // namespace UserPage
