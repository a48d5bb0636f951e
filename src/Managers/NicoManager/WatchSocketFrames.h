#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>

// The frames the watch socket sends, byte for byte as the service expects
// them: no spaces, keys in a fixed order.
namespace WatchSocketFrames {

QString startWatching();
QString keepSeat();
QString pong();

// {"type":"postComment","data":{"text":…,"vpos":…,"isAnonymous":…}}
QString postComment(const QString &text, int64_t vpos, bool anonymously);

// Hundredths of a second from the base time to `now`, each truncated to whole
// seconds first, so the result always ends in two zeros.
int64_t vpos(const QDateTime &baseTime, const QDateTime &now);

// The content of a JSON string: quotation mark and reverse solidus escaped,
// control characters as short forms or \u00XX, everything else unchanged.
QString jsonStringContent(const QString &text);

} // namespace WatchSocketFrames
