/*
 * Gives the text form of a chat type; a gift adds its image address, fully percent-encoded.
 */
#include "ChatType.h"

QString ChatType::description() const
{
    switch (m_kind) {
    case Kind::gift:
        return QStringLiteral("gift(imageUrl: ") + m_imageUrl.toString(QUrl::FullyEncoded) + QStringLiteral(")");
    case Kind::comment: return QStringLiteral("comment");
    case Kind::nicoad: return QStringLiteral("nicoad");
    case Kind::other: return QStringLiteral("other");
    }
    return {};
}
