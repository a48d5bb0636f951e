#pragma once

#include <QString>
#include <QUrl>

// What kind of entry a comment row is. Only `gift` carries a value: the
// address of the gift item's thumbnail.
class ChatType
{
public:
    enum class Kind { gift, comment, nicoad, other };

    static ChatType gift(const QUrl &imageUrl) { return ChatType(Kind::gift, imageUrl); }
    static ChatType comment() { return ChatType(Kind::comment); }
    static ChatType nicoad() { return ChatType(Kind::nicoad); }
    static ChatType other() { return ChatType(Kind::other); }

    Kind kind() const { return m_kind; }
    bool isGift() const { return m_kind == Kind::gift; }
    // The gift image address; empty for every other kind.
    const QUrl &imageUrl() const { return m_imageUrl; }

    // "comment", "nicoad", "other" or "gift(imageUrl: <address>)".
    QString description() const;

private:
    explicit ChatType(Kind kind, QUrl imageUrl = {}) : m_kind(kind), m_imageUrl(std::move(imageUrl)) {}

    Kind m_kind;
    QUrl m_imageUrl;
};
