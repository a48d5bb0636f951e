#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QVariantList>
#include <bitset>

// Finds whether any muted word occurs in a comment, ignoring case (Unicode,
// independent of the locale) and treating canonically equivalent sequences as
// equal. Every comment of a busy program passes through here, so instead of
// one substring search per word it scans the comment once and compares words
// only where one of them can start.
class MuteWordMatcher
{
public:
    MuteWordMatcher() = default;
    // Words are the "Word" values of the entries; entries without one, and
    // empty words, are left out: an empty word matches nothing.
    explicit MuteWordMatcher(const QVariantList &entries);

    bool isEmpty() const { return m_wordCount == 0; }
    bool matches(const QString &comment) const;

    // Lower-cased, then composed (NFC): the form both sides are compared in.
    static QString folded(const QString &text);

private:
    void addWord(const QString &word);

    int m_wordCount = 0;
    std::bitset<65536> m_firstUnits;
    QHash<char16_t, QList<QString>> m_wordsByFirstUnit;
};
