#include "CommentHandleName.h"

#include <QRegularExpression>

namespace {

// Compiled once: the patterns are fixed and every received comment is tested.
struct Patterns {
    // "@1" or "＠２３" at the very end: a reference to a comment number.
    QRegularExpression commentNumberReply{QStringLiteral("([@＠][0-9０-９]{1,2}$)")};
    QRegularExpression emailLikeAddress{
        QStringLiteral("([a-zA-Z0-9.!#$%&'*+/=?^_`{|}~-]+@[a-zA-Z0-9-]+(?:\\.[a-zA-Z0-9-]+)*)")};
    // Blanks are Unicode blanks: an ideographic space ends a name.
    QRegularExpression declaration{QStringLiteral(".*[@＠]\\s*(\\S{2,})\\s*"),
                                   QRegularExpression::UseUnicodePropertiesOption};
};

const Patterns &patterns()
{
    static const Patterns compiled;
    return compiled;
}

bool found(const QRegularExpression &pattern, const QString &text)
{
    return pattern.isValid() && pattern.match(text).hasMatch();
}

} // namespace

namespace CommentHandleName {

std::optional<QString> declaredName(const QString &comment)
{
    // Every pattern needs an at sign; most comments have none.
    if (!comment.contains(QLatin1Char('@')) && !comment.contains(QChar(0xFF20)))
        return std::nullopt;
    const Patterns &all = patterns();
    if (found(all.commentNumberReply, comment) || found(all.emailLikeAddress, comment))
        return std::nullopt;
    if (!all.declaration.isValid())
        return std::nullopt;
    const QRegularExpressionMatch match = all.declaration.match(comment);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

} // namespace CommentHandleName
