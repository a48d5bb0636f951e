#pragma once

#include <QRegularExpression>
#include <QString>
#include <span>

// Turns a comment into text that reads well aloud: addresses, laughter,
// applause, a few service words and emoticons are replaced, then white space is
// tidied. The rules run in table order, each over the result of the previous
// one, replacing every match.
namespace SpeechTextRewriter {

struct Rule
{
    const char *pattern;
    const char *replacement;
};

// The rules in the order they are applied.
std::span<const Rule> rules();

// Options every rule is compiled with: \w and \s mean their Unicode classes
// (so an ideographic space is white space).
inline constexpr QRegularExpression::PatternOptions patternOptions =
    QRegularExpression::UseUnicodePropertiesOption;

QString rewrite(const QString &comment);

} // namespace SpeechTextRewriter
