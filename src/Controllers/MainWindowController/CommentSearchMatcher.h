#pragma once

#include "Models/Message.h"

#include <QHash>
#include <QString>
#include <functional>
#include <optional>

// Tests rows against one search text. A row is searched as the text its
// comment column shows; a comment also as its commenter's displayed name
// (comment, one space, name), so a handle name or nickname finds every
// comment of that user and the user id only finds users who have neither.
//
// Each commenter's name is looked up once per matcher, so a search over
// many rows asks the stores once per user. A matcher is used by one thread.
class CommentSearchMatcher
{
public:
    // The name shown for a user id: the handle name, else the cached
    // nickname; none when the user has neither.
    using NameLookup = std::function<std::optional<QString>(const QString &userId)>;

    // `normalizedQuery` is lower-cased already.
    CommentSearchMatcher(QString normalizedQuery, NameLookup nameLookup);

    bool matches(const Message &message);

    // The text a row is searched as, before lower-casing.
    static QString searchText(const Message &message, const QString &displayedName);

private:
    const QString &displayedName(const QString &userId);

    QString m_query;
    NameLookup m_nameLookup;
    QHash<QString, QString> m_names;
};
