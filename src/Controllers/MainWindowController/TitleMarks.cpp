/*
 * Both combined strings come from joined(), so all() changes with any mark or separator changed
 * there.
 */
#include "TitleMarks.h"

#include <QStringList>

namespace TitleMarks {

QString connected()
{
    // U+FE0F requests the colour emoji form of a character that also has a text form.
    return QStringLiteral("\u26A1\uFE0F");
}

QString storeComment()
{
    return QString::fromUcs4(U"\U0001F5EF");
}

QString kusaComment()
{
    return QStringLiteral("\u2618\uFE0F");
}

QString gift()
{
    return QString::fromUcs4(U"\U0001F381");
}

QString joined(bool isConnected, bool hasStoreComment, bool hasKusaComment, bool hasGift)
{
    QStringList marks;
    if (isConnected)
        marks << connected();
    if (hasStoreComment)
        marks << storeComment();
    if (hasKusaComment)
        marks << kusaComment();
    if (hasGift)
        marks << gift();
    // Gift alone gives its mark without spaces; no flags give an empty string.
    return marks.join(QLatin1Char(' '));
}

QString all()
{
    return joined(true, true, true, true);
}

} // namespace TitleMarks
