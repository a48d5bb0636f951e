/*
 * Tries two patterns in turn and returns the id captured by the first that matches, so a
 * watch-page address wins over a bare id standing earlier in the text.
 */
#include "LiveProgramId.h"

#include "Infrastructures/ServiceHosts.h"

#include <QRegularExpression>

namespace LiveProgramId {

namespace {

// Built on each use: the host is a setting and may change while running.
QRegularExpression watchPagePattern()
{
    // Escaped, so the dots in the host name match only dots.
    return QRegularExpression(QStringLiteral("http://")
                              + QRegularExpression::escape(ServiceHosts::hostName(ServiceHosts::serviceLiveKey))
                              + QStringLiteral("/watch/(lv[0-9]{9,}).*"));
}

} // namespace

std::optional<QString> find(const QString &text)
{
    static const QRegularExpression anyLiveId(QStringLiteral("(lv[0-9]{9,})"));
    const QRegularExpression watchPage = watchPagePattern();
    // Both patterns capture the id as group 1, which the return below relies on.
    for (const QRegularExpression *pattern : {&watchPage, &anyLiveId}) {
        const QRegularExpressionMatch match = pattern->match(text);
        if (match.hasMatch())
            return match.captured(1);
    }
    return std::nullopt;
}

} // namespace LiveProgramId
