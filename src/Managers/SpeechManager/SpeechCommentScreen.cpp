#include "SpeechCommentScreen.h"

#include "Extensions/GraphemeCount.h"

namespace {

qsizetype matchCount(const QRegularExpression &expression, const QString &text)
{
    qsizetype count = 0;
    for (auto it = expression.globalMatch(text); it.hasNext(); it.next())
        ++count;
    return count;
}

} // namespace

SpeechCommentScreen::SpeechCommentScreen()
    : m_emojiRegexp(compileFixed(QStringLiteral("[\\x{1F000}-\\x{1F9FF}]")))
    , m_lineBreakRegexp(compileFixed(QStringLiteral("\n")))
    , m_repeatedKanjiRegexp(compileFixed(QStringLiteral("(\\p{Han})\\1{9,}")))
    , m_repeatedNumberRegexp(compileFixed(QStringLiteral("[1234567890１２３４５６７８９０]{9,}")))
{
}

QRegularExpression SpeechCommentScreen::compileFixed(const QString &pattern)
{
    QRegularExpression expression(pattern, QRegularExpression::UseUnicodePropertiesOption);
    if (!expression.isValid())
        qFatal("invalid fixed pattern \"%s\": %s", qPrintable(pattern), qPrintable(expression.errorString()));
    return expression;
}

QString SpeechCommentScreen::screen(const QString &comment, const QStringList &recentTexts) const
{
    const qsizetype length = graphemeCount(comment);
    if (length > maximumLength)
        return omittedNotice;
    if (matchCount(m_emojiRegexp, comment) > maximumEmojiCount)
        return omittedNotice;
    if (matchCount(m_lineBreakRegexp, comment) > maximumLineBreakCount)
        return omittedNotice;
    if (m_repeatedKanjiRegexp.match(comment).hasMatch())
        return omittedNotice;
    if (m_repeatedNumberRegexp.match(comment).hasMatch())
        return omittedNotice;
    if (length >= minimumDuplicateLength && recentTexts.contains(comment))
        return duplicateNotice;
    return comment;
}
