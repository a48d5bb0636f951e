#include "L10n.h"

// Placeholder until the strings table lands: every key shows as itself.
namespace L10n {

QString text(const char *key) { return QString::fromUtf8(key); }
QString receivingComments(int64_t, int64_t) { return QStringLiteral("receiving_comments"); }
QString receivedComments(int64_t) { return QStringLiteral("received_comments"); }
QString commentSearchStatusPosition(int64_t, int64_t) { return QStringLiteral("comment_search_status_position"); }
QString preparedLive(const QString &) { return QStringLiteral("prepared_live"); }
QString failedToPrepareLive(const QString &) { return QStringLiteral("failed_to_prepare_live"); }

} // namespace L10n
