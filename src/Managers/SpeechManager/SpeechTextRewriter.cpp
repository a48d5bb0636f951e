#include "SpeechTextRewriter.h"

#include "Infrastructures/Logger.h"

#include <vector>

namespace SpeechTextRewriter {

namespace {

// clang-format off
constexpr Rule ruleTable[] = {
    // An address is read as one word.
    {R"(https?://[\w!?/+\-_~;.,*&@#$%()'\[\]=]+)", " URL "},
    // Two or more laughter letters, half-width or full-width.
    {"(w|W|ｗ|Ｗ){2,}", " わらわら"},
    // One laughter letter closing the comment.
    {"(w|W|ｗ|Ｗ)$", " わら"},
    // Applause.
    {"(8|８){3,}", "ぱちぱち"},
    {"ニコ生(?!放送)", "ニコなま"},
    {"初見", "しょけん"},
    // An emoticon: ASCII parentheses around a run with no kana or kanji.
    {R"(\([^あ-ん\x{30A1}-\x{30F4}\x{2E80}-\x{2FDF}\x{3005}-\x{3007}\x{3400}-\x{4DBF}\x{4E00}-\x{9FFF}\x{F900}-\x{FAFF}\x{20000}-\x{2EBEF}]+?\))", ""},
    // Leading and trailing white space goes; a run keeps only its last character.
    {R"((^\s+|\s+$|\s+(?=\s)))", ""},
};
// clang-format on

struct CompiledRule
{
    QRegularExpression expression;
    QString replacement;
};

// QRegularExpression objects are not shared between threads: each thread that
// rewrites comments compiles its own copy of the table once.
const std::vector<CompiledRule> &compiledRules()
{
    thread_local const std::vector<CompiledRule> compiled = [] {
        std::vector<CompiledRule> result;
        for (const Rule &rule : ruleTable) {
            QRegularExpression expression(QString::fromUtf8(rule.pattern), patternOptions);
            if (!expression.isValid()) {
                LOG_ERROR(QStringLiteral("skipping speech rule \"%1\": %2")
                              .arg(QString::fromUtf8(rule.pattern), expression.errorString()));
                continue;
            }
            result.push_back({expression, QString::fromUtf8(rule.replacement)});
        }
        return result;
    }();
    return compiled;
}

} // namespace

std::span<const Rule> rules()
{
    return ruleTable;
}

QString rewrite(const QString &comment)
{
    QString text = comment;
    for (const CompiledRule &rule : compiledRules())
        text.replace(rule.expression, rule.replacement);
    return text;
}

} // namespace SpeechTextRewriter
