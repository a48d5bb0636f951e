/*
 * Runs a comment through a fixed series of tests and returns at the first one that hits, so an
 * overlong repeat yields the omitted notice, not the duplicate one.
 */
#include "SpeechCommentScreen.h"

#include "Extensions/GraphemeCount.h"

namespace {

// Counts code points for the emoji pattern: a thumb with a skin tone modifier counts as two.
qsizetype matchCount(const QRegularExpression &expression, const QString &text)
{
    qsizetype count = 0;
    for (auto it = expression.globalMatch(text); it.hasNext(); it.next())
        ++count;
    return count;
}

} // namespace

SpeechCommentScreen::SpeechCommentScreen()
    : m_emojiRegexp(compileFixed(emojiPattern))
    , m_lineBreakRegexp(compileFixed(lineBreakPattern))
    , m_repeatedKanjiRegexp(compileFixed(repeatedKanjiPattern))
    , m_repeatedNumberRegexp(compileFixed(repeatedNumberPattern))
{
}

QRegularExpression SpeechCommentScreen::compileFixed(const char *pattern)
{
    QRegularExpression expression(QString::fromUtf8(pattern), patternOptions);
    if (!expression.isValid())
        qFatal("invalid fixed pattern \"%s\": %s", pattern, qPrintable(expression.errorString()));
    return expression;
}

// The maximums themselves still pass: 100 graphemes, 5 emoji and 3 line breaks are read, one more
// is not. Ten equal kanji in a row or nine digits in any mix are enough to omit.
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
