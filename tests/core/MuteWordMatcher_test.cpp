#include "Managers/MessageContainer/MuteWordMatcher.h"

#include <QVariantMap>
#include <gtest/gtest.h>
#include <random>

namespace {

QVariantList entriesOf(const QStringList &words)
{
    QVariantList entries;
    for (const QString &word : words)
        entries.append(QVariantMap{{QStringLiteral("Word"), word}});
    return entries;
}

// What the matcher promises: some non-empty word, folded, occurs in the
// folded comment.
bool mutedByFullFolding(const QStringList &words, const QString &comment)
{
    const QString text = MuteWordMatcher::folded(comment);
    for (const QString &word : words) {
        const QString key = MuteWordMatcher::folded(word);
        if (!key.isEmpty() && text.contains(key))
            return true;
    }
    return false;
}

// Canonically equivalent comments get the same answer, whatever stands
// around the match: a base letter followed by a combining mark is the
// composed letter, never the base letter alone.
TEST(MuteWordMatcherTest, CanonicallyEquivalentCommentsAreMutedAlike)
{
    const struct {
        const char *word;
        const char *comment;
        bool muted;
    } cases[] = {
        {"かき", "かき", true},
        {"かき", "かぎ", false},
        {"かき", "かき\u3099", false},
        {"かき", "é かき\u3099", false},
        {"かき", "かき\u3099かき", true},
        {"かぎ", "かき\u3099", true},
        {"かぎ", "é かき\u3099", true},
        {"cafe", "cafe\u0301", false},
        {"cafe", "café", false},
        {"café", "cafe\u0301", true},
        {"abc", "xABC\u0301", false},
        {"abc", "xABCé", true},
        {"か", "か\u3099", false},
        {"が", "か\u3099", true},
    };
    for (const auto &c : cases) {
        const MuteWordMatcher matcher(entriesOf({QString::fromUtf8(c.word)}));
        EXPECT_EQ(matcher.matches(QString::fromUtf8(c.comment)), c.muted) << c.word << " in " << c.comment;
    }
}

// The quick scan over the comment as it is must agree with folding the whole
// comment first, on texts that mix the characters it handles in place with
// ones it does not (combining marks, composed and upper-case letters).
TEST(MuteWordMatcherTest, QuickScanAgreesWithFullFolding)
{
    const QStringList alphabet{
        QStringLiteral("a"),      QStringLiteral("b"),      QStringLiteral("A"),      QStringLiteral("B"),
        QStringLiteral(" "),      QStringLiteral("か"),     QStringLiteral("き"),     QStringLiteral("ぎ"),
        QStringLiteral("\u3099"), QStringLiteral("\u0301"), QStringLiteral("é"),      QStringLiteral("e"),
        QStringLiteral("草"),     QStringLiteral("ｗ"),     QStringLiteral("Ａ"),     QStringLiteral("ａ"),
        QStringLiteral("Σ"),      QStringLiteral("σ"),      QStringLiteral("😀"),     QStringLiteral("\uFE0F"),
    };
    std::mt19937 random(20240501);
    auto text = [&](int maxLength) {
        QString result;
        const int length = int(random() % unsigned(maxLength + 1));
        for (int i = 0; i < length; ++i)
            result += alphabet[int(random() % unsigned(alphabet.size()))];
        return result;
    };
    int muted = 0;
    constexpr int trials = 20000;
    for (int trial = 0; trial < trials; ++trial) {
        const QString comment = text(12);
        QStringList words;
        const int wordCount = 1 + int(random() % 3);
        for (int w = 0; w < wordCount; ++w) {
            // Half the words are taken from the comment, so that matches are common.
            if (random() % 2 && !comment.isEmpty()) {
                const qsizetype from = qsizetype(random() % unsigned(comment.size()));
                words << comment.mid(from, 1 + qsizetype(random() % 4));
            } else {
                words << text(3);
            }
        }
        const bool expected = mutedByFullFolding(words, comment);
        muted += expected;
        ASSERT_EQ(MuteWordMatcher(entriesOf(words)).matches(comment), expected)
            << "words " << words.join(QLatin1Char('|')).toStdString() << " comment " << comment.toStdString();
    }
    // Both outcomes were tried often.
    EXPECT_GT(muted, trials / 10);
    EXPECT_LT(muted, trials * 9 / 10);
}

} // namespace
