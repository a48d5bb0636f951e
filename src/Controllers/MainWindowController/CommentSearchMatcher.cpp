/*
 * Tests whether a row's text contains the query regardless of case: the row's text is lower-cased
 * here, the query is taken as it comes. Names are kept in a hash between calls, so testing a row
 * can change the matcher.
 */
#include "CommentSearchMatcher.h"

#include "CommentTableModel.h"

CommentSearchMatcher::CommentSearchMatcher(QString normalizedQuery, NameLookup nameLookup)
    : m_query(std::move(normalizedQuery))
    , m_nameLookup(std::move(nameLookup))
{
}

bool CommentSearchMatcher::matches(const Message &message)
{
    // An empty text is found in every text; an empty search finds nothing.
    if (m_query.isEmpty())
        return false;
    const ChatMessage *chat = message.chat();
    const QString text = searchText(message, chat ? displayedName(chat->userId) : QString());
    return text.toLower().contains(m_query);
}

QString CommentSearchMatcher::searchText(const Message &message, const QString &displayedName)
{
    if (const ChatMessage *chat = message.chat())
        return chat->comment + QLatin1Char(' ') + displayedName;
    return CommentTableModel::commentText(message);
}

const QString &CommentSearchMatcher::displayedName(const QString &userId)
{
    auto cached = m_names.constFind(userId);
    // The id standing in for a missing name is stored as well, so users without a name are not
    // looked up again.
    if (cached == m_names.constEnd())
        cached = m_names.insert(userId, m_nameLookup(userId).value_or(userId));
    return *cached;
}
