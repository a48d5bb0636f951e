#include "L10n.h"

#include "Extensions/TextFormatter.h"
#include "Infrastructures/LocalizedStrings.h"

#include <QLocale>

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

// A plain text passes the formatter once, with no arguments ("%%" becomes
// "%"), and is kept; function-local statics make the first use thread-safe.
#define MIVOLTA_L10N_DEFINE_PLAIN(accessor, key)                                                                  \
    QString accessor()                                                                                         \
    {                                                                                                          \
        static const QString text = formatted(key, {});                                                        \
        return text;                                                                                           \
    }
MIVOLTA_L10N_PLAIN_KEYS(MIVOLTA_L10N_DEFINE_PLAIN)
#undef MIVOLTA_L10N_DEFINE_PLAIN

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

QString keychainTokenNotRead(const QString &reason)
{
    return formatted("keychain_token_not_read", {reason});
}

QString keychainTokenNotKept(const QString &reason)
{
    return formatted("keychain_token_not_kept", {reason});
}

QString keychainSignOutNotKept(const QString &reason)
{
    return formatted("keychain_sign_out_not_kept", {reason});
}

QString handleNamesKeptAside(const QString &keptPath)
{
    return formatted("handle_names_kept_aside", {keptPath});
}

QString handleNamesUnreadable(const QString &path, const QString &reason)
{
    return formatted("handle_names_unreadable", {path, reason});
}

QString handleNamesNotSaved(const QString &path, const QString &reason)
{
    return formatted("handle_names_not_saved", {path, reason});
}

QString settingsFileKeptAside(const QString &keptPath)
{
    return formatted("settings_file_kept_aside", {keptPath});
}

QString settingsFileLeftUnread(const QString &filePath)
{
    return formatted("settings_file_left_unread", {filePath});
}

QString settingsFileUnwritable(const QString &filePath)
{
    return formatted("settings_file_unwritable", {filePath});
}

QString instanceNotGuarded(const QString &runtimeFolder)
{
    return formatted("instance_not_guarded", {runtimeFolder});
}

QString interfaceText(const QString &key)
{
    // No formatter pass here: a "%%" that a plain accessor would turn into "%" is not reduced on
    // this path.
    return table().text(key);
}

} // namespace L10n
