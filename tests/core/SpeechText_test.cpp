/*
 * Checks the two steps that prepare a comment for reading aloud, each on its own: the rewriter,
 * which applies a table of patterns in order, and the screen, which puts a notice in place of a
 * comment that is too long, too noisy or repeated. The case tables hold near misses beside the
 * hits, so that a shifted limit shows. Both steps take text and give text back, so nothing here
 * needs a queue or a voice.
 */
#include "Managers/SpeechManager/SpeechCommentScreen.h"
#include "Managers/SpeechManager/SpeechTextRewriter.h"

#include <gtest/gtest.h>

namespace {

QString repeated(const QString &unit, int count)
{
    return unit.repeated(count);
}

TEST(SpeechTextRewriterTest, EveryRulePatternCompiles)
{
    ASSERT_EQ(SpeechTextRewriter::rules().size(), 8u);
    for (const auto &rule : SpeechTextRewriter::rules()) {
        // A pattern with a syntax error makes an invalid expression that never matches, so its
        // rule would just have no effect. The rewriter's own options are used because they can
        // change how a pattern is read.
        const QRegularExpression expression(QString::fromUtf8(rule.pattern), SpeechTextRewriter::patternOptions);
        EXPECT_TRUE(expression.isValid()) << rule.pattern << ": " << expression.errorString().toStdString();
    }
}

struct RewriteCase
{
    // Both texts are UTF-8 and go through fromUtf8, because the cases hold Japanese.
    const char *input;
    const char *expected;
};

// Each case shows one rule, or the order between two rules.
const RewriteCase rewriteCases[] = {
    {"見て https://example.jp/a?b=1&c=(x) これ", "見て URL これ"},
    {"https://www.example.jp", "URL"}, // the address goes before its "www" could laugh
    {"草 www", "草 わらわら"},
    {"ｗＷwW", "わらわら"},
    {"笑w", "笑 わら"},
    {"wを付けない", "wを付けない"},
    {"www", "わらわら"}, // the run, not " わら" for its last letter
    {"88888", "ぱちぱち"},
    {"８８８", "ぱちぱち"},
    {"88", "88"},
    {"ニコ生放送", "ニコ生放送"},
    {"ニコ生たのしい", "ニコなまたのしい"},
    {"初見です初見", "しょけんですしょけん"},
    {"こんにちは(^o^)/", "こんにちは/"},
    {"(笑)", "(笑)"},
    {"(かわいい)", "(かわいい)"},
    {"(ﾟдﾟ)", ""},
    {"  前後\u3000", "前後"},
    {"a \t b", "a b"},
    {"一\n\n二", "一\n二"},
};

// Small differences decide: three eights become ぱちぱち but two stay, and ニコ生 is respelled before
// たのしい but not before 放送.
TEST(SpeechTextRewriterTest, RulesApplyInTableOrder)
{
    for (const RewriteCase &c : rewriteCases)
        EXPECT_EQ(SpeechTextRewriter::rewrite(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected))
            << c.input;
}

TEST(SpeechCommentScreenTest, ScreenPatternsCompile)
{
    for (const char *pattern : SpeechCommentScreen::fixedPatterns) {
        const QRegularExpression expression(QString::fromUtf8(pattern), SpeechCommentScreen::patternOptions);
        EXPECT_TRUE(expression.isValid()) << pattern << ": " << expression.errorString().toStdString();
    }
}

struct ScreenCase
{
    const char *what;
    QString comment;
    bool omitted;
};

TEST(SpeechCommentScreenTest, BoundariesOfEachTest)
{
    // "か" with a combining voiced mark: two code units, one character.
    const QString composedGa = QStringLiteral("か\u3099");
    // One emoji is two UTF-16 code units, so a limit of 5 counted in units would already stop 3 of
    // them.
    const QString emoji = QStringLiteral("\U0001F600");
    const ScreenCase cases[] = {
        {"100 characters", repeated(QStringLiteral("あ"), 100), false},
        {"101 characters", repeated(QStringLiteral("あ"), 101), true},
        {"100 composed characters", repeated(composedGa, 100), false},
        {"101 composed characters", repeated(composedGa, 101), true},
        {"5 emoji", repeated(emoji, 5), false},
        {"6 emoji", repeated(emoji, 6), true},
        {"6 emoji apart", QStringLiteral("a") + repeated(emoji + QStringLiteral("b"), 6), true},
        {"6 symbols past the range", repeated(QStringLiteral("\U0001FA70"), 6), false},
        {"3 line breaks", QStringLiteral("a\nb\nc\nd"), false},
        {"4 line breaks", QStringLiteral("a\nb\nc\nd\ne"), true},
        {"9 same kanji", repeated(QStringLiteral("草"), 9), false},
        {"10 same kanji", repeated(QStringLiteral("草"), 10), true},
        {"10 kanji of two kinds", repeated(QStringLiteral("草生"), 5), false},
        {"8 digits", QStringLiteral("12345678"), false},
        {"9 digits", QStringLiteral("123456789"), true},
        {"9 full-width digits", QStringLiteral("１２３４５６７８９"), true},
        {"9 mixed digits", QStringLiteral("1234５６７８9"), true},
        {"8 digits twice", QStringLiteral("12345678 12345678"), false},
    };
    const SpeechCommentScreen screen;
    for (const ScreenCase &c : cases) {
        // The list of recent comments is empty, so a changed result can only come from the limits.
        // 100 か with marks are 200 code units yet pass, as characters are counted.
        const QString result = screen.screen(c.comment, {});
        EXPECT_EQ(result, c.omitted ? SpeechCommentScreen::omittedNotice : c.comment) << c.what;
    }
}

TEST(SpeechCommentScreenTest, OnlyLongerCommentsCountAsDuplicates)
{
    const SpeechCommentScreen screen;
    const QString ten = repeated(QStringLiteral("あ"), 10);
    const QString eleven = ten + QStringLiteral("い");
    const QStringList recent{ten, eleven};
    // Ten characters pass although the list holds them; eleven are long enough to count.
    EXPECT_EQ(screen.screen(ten, recent), ten);
    EXPECT_EQ(screen.screen(eleven, recent), SpeechCommentScreen::duplicateNotice);
    // Sharing its first ten characters with a recent comment isn't enough: the whole text must
    // match.
    EXPECT_EQ(screen.screen(eleven, {ten}), eleven);
    // A too-long comment is omitted before it is found repeated.
    const QString long101 = repeated(QStringLiteral("あ"), 101);
    EXPECT_EQ(screen.screen(long101, {long101}), SpeechCommentScreen::omittedNotice);
}

} // namespace
