#include "L10n.h"

#include "Extensions/TextFormatter.h"
#include "Infrastructures/LocalizedStrings.h"

#include <QHash>
#include <QLocale>
#include <mutex>

namespace {

const LocalizedStrings &table()
{
    static const LocalizedStrings strings =
        LocalizedStrings::load(LocalizedStrings::preferredLanguage(QLocale::system().uiLanguages()));
    return strings;
}

QString formatted(const char *key, const QList<TextFormatter::Argument> &arguments)
{
    return TextFormatter::format(table().text(QString::fromUtf8(key)), arguments);
}

} // namespace

namespace L10n {

QString text(const char *key)
{
    // Plain texts are formatted with no arguments once, then kept.
    static std::mutex mutex;
    static QHash<QByteArray, QString> plainTexts;
    const std::lock_guard guard(mutex);
    const QByteArray name(key);
    auto found = plainTexts.constFind(name);
    if (found == plainTexts.constEnd())
        found = plainTexts.insert(name, formatted(key, {}));
    return *found;
}

QString receivingComments(int64_t historyCount, int64_t segmentCount)
{
    return formatted("receiving_comments", {historyCount, segmentCount});
}

QString receivedComments(int64_t count)
{
    return formatted("received_comments", {count});
}

QString commentSearchStatusPosition(int64_t position, int64_t matches)
{
    return formatted("comment_search_status_position", {position, matches});
}

QString preparedLive(const QString &nickname)
{
    return formatted("prepared_live", {nickname});
}

QString failedToPrepareLive(const QString &reason)
{
    return formatted("failed_to_prepare_live", {reason});
}

} // namespace L10n
