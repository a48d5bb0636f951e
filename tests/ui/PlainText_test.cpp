// Outside text cut and joined into our own texts.

#include "Extensions/Views/PlainText.h"

#include <gtest/gtest.h>

namespace {

using PlainText::maximumLength;

// Wraps `part` in a first-strong isolate and its closing mark, so its writing direction cannot
// reorder the text around it. This adds two QChars.
QString isolated(const QString &part)
{
    return QChar(0x2068) + part + QChar(0x2069);
}

TEST(PlainTextTest, ALongTextIsCutBetweenTwoCharactersAndEndsWithAnEllipsis)
{
    const QString face = QString::fromUcs4(U"\U0001F600");
    // Three emoji of two QChars each and two joiners: eight QChars that show as one character.
    const QString family = QString::fromUcs4(U"\U0001F468\u200D\U0001F469\u200D\U0001F467");
    struct Case {
        const char *name;
        QString text;
        // How much of the text stays before the "…"; -1: all of it, without one.
        qsizetype kept;
    };
    // Lengths count QChars, and the ellipsis takes one, so at most maximumLength - 1 of the text
    // stays. A cut there would split a surrogate pair starting at maximumLength - 2, so the whole
    // pair goes. The accent case expects maximumLength - 2 because the cap is even: one less would
    // part an "e" from its accent.
    const Case cases[] = {
        {"short", QStringLiteral("番組"), -1},
        {"exactly the cap", QString(maximumLength, QLatin1Char('a')), -1},
        {"one past the cap", QString(maximumLength + 1, QLatin1Char('a')), maximumLength - 1},
        {"a surrogate pair across the cut", QString(maximumLength - 2, QLatin1Char('a')) + face.repeated(10),
         maximumLength - 2},
        {"an accent after the cut", QStringLiteral("e\u0301").repeated(maximumLength), maximumLength - 2},
        {"a joined emoji across the cut", QString(maximumLength - 4, QLatin1Char('a')) + family.repeated(3),
         maximumLength - 4},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const QString cut = PlainText::capped(testCase.text);
        if (testCase.kept < 0) {
            EXPECT_EQ(cut, testCase.text);
            continue;
        }
        EXPECT_EQ(cut, testCase.text.left(testCase.kept) + QStringLiteral("…"));
        EXPECT_LE(cut.size(), maximumLength);
    }
}

TEST(PlainTextTest, OneLineShowsEveryLineBreakAsOneSpace)
{
    // "\r\n" counts as one break and gives one space, not two.
    EXPECT_EQ(PlainText::oneLine(QStringLiteral("a\r\nb\nc\rd\u2028e\u2029f")), QStringLiteral("a b c d e f"));
    // The ampersand is doubled because Qt labels take a single one as a mnemonic mark.
    EXPECT_EQ(PlainText::label(QStringLiteral("A &\nB")), QStringLiteral("A && B"));
}

TEST(PlainTextTest, ComposedTextIsolatesEachPartAndKeepsItsOwnTextWhateverThePartsHold)
{
    struct Case {
        const char *name;
        QString pattern;
        QStringList parts;
        QString composed;
    };
    // An empty part gets no isolate marks. Text like "%2" inside a part must stay literal, which
    // chained arg() calls would not ensure. Unpaired marks are dropped, since a stray end would
    // close the wrapper early and an open start would use up its end; a matched pair stays.
    const Case cases[] = {
        {"two parts", QStringLiteral("%1 - %2"), {QStringLiteral("A"), QStringLiteral("B")},
         isolated(QStringLiteral("A")) + QStringLiteral(" - ") + isolated(QStringLiteral("B"))},
        {"an empty part", QStringLiteral("%1 - %2"), {QString(), QStringLiteral("B")},
         QStringLiteral(" - ") + isolated(QStringLiteral("B"))},
        {"a placeholder inside a part", QStringLiteral("%1 (%2)"), {QStringLiteral("%2 %1"), QStringLiteral("T")},
         isolated(QStringLiteral("%2 %1")) + QStringLiteral(" (") + isolated(QStringLiteral("T")) + QStringLiteral(")")},
        {"an isolate end that closes nothing", QStringLiteral("%1"), {QStringLiteral("a\u2069\u202Eb")},
         isolated(QStringLiteral("a\u202Eb"))},
        {"isolates left open", QStringLiteral("%1"), {QStringLiteral("\u2067a\u2068b")}, isolated(QStringLiteral("ab"))},
        {"an isolate closed inside", QStringLiteral("%1"), {QStringLiteral("\u2067a\u2069b")},
         isolated(QStringLiteral("\u2067a\u2069b"))},
        {"line breaks", QStringLiteral("%1"), {QStringLiteral("a\nb\u2029c")}, isolated(QStringLiteral("a b c"))},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(PlainText::composed(testCase.pattern, testCase.parts), testCase.composed);
    }
}

TEST(PlainTextTest, LongPartsShareTheCapAndAShortOneStaysWhole)
{
    // Six characters repeated 40000 times make 240000 QChars, which has to exceed the cap for the
    // title to be cut.
    const QString longTitle = QStringLiteral("長いタイトル").repeated(40000);
    const QString provider = QStringLiteral("放送者");
    const QString titled = PlainText::composed(QStringLiteral("%1 - %2"), {longTitle, provider});
    EXPECT_LE(titled.size(), maximumLength);
    // The ellipsis sits inside the title's isolate, before the closing mark, and the short
    // provider is untouched.
    EXPECT_TRUE(titled.endsWith(QStringLiteral("…\u2069 - ") + isolated(provider))) << titled.right(20).toStdString();
    EXPECT_GT(titled.size(), maximumLength - 4) << "the title takes what the provider leaves";

    const QString both = PlainText::composed(QStringLiteral("%1 (%2)"), {longTitle, QString(300000, QLatin1Char('w'))});
    EXPECT_LE(both.size(), maximumLength);
    const qsizetype middle = both.indexOf(QStringLiteral(" ("));
    // The parts differ in length, 240000 against 300000, yet get equal room. The tolerance covers
    // the pattern's own " (" and ")", which all fall on the second side.
    EXPECT_NEAR(double(middle), double(both.size() - middle), 8.0) << "each gets half";
}

} // namespace
