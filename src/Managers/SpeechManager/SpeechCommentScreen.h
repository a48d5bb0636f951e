#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <array>

// Decides whether a rewritten comment is read as it is or replaced by a short
// notice: too long, too many emoji or line breaks, a long run of one kanji or
// of digits, or a repeat of a recently read comment.
class SpeechCommentScreen
{
public:
    static inline const QString omittedNotice = QStringLiteral("コメント省略");
    static inline const QString duplicateNotice = QStringLiteral("コメント重複");

    // The fixed patterns; one that fails to compile stops the program.
    SpeechCommentScreen();

    // The comment, or the notice that replaces it. Lengths are counted in
    // characters as a reader sees them (grapheme clusters). `recentTexts` are
    // earlier rewritten comments.
    QString screen(const QString &comment, const QStringList &recentTexts) const;

    static constexpr qsizetype maximumLength = 100;
    static constexpr qsizetype maximumEmojiCount = 5;
    static constexpr qsizetype maximumLineBreakCount = 3;
    // Only comments longer than this can count as a duplicate: short ones
    // ("888", greetings) are meant to be repeated.
    static constexpr qsizetype minimumDuplicateLength = 11;

    // The fixed patterns, compiled with patternOptions: emoji, line breaks, a
    // run of one kanji, a run of digits.
    static constexpr const char *emojiPattern = "[\\x{1F000}-\\x{1F9FF}]";
    static constexpr const char *lineBreakPattern = "\n";
    static constexpr const char *repeatedKanjiPattern = "(\\p{Han})\\1{9,}";
    static constexpr const char *repeatedNumberPattern = "[1234567890１２３４５６７８９０]{9,}";
    static constexpr std::array<const char *, 4> fixedPatterns{emojiPattern, lineBreakPattern, repeatedKanjiPattern,
                                                               repeatedNumberPattern};
    static constexpr QRegularExpression::PatternOptions patternOptions =
        QRegularExpression::UseUnicodePropertiesOption;

    static QRegularExpression compileFixed(const char *pattern);

private:
    QRegularExpression m_emojiRegexp;
    QRegularExpression m_lineBreakRegexp;
    QRegularExpression m_repeatedKanjiRegexp;
    QRegularExpression m_repeatedNumberRegexp;
};
