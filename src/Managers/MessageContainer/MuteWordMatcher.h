#pragma once

#include <QString>
#include <QVariantList>
#include <bitset>
#include <cstdint>
#include <utility>
#include <vector>

// Finds whether any muted word occurs in a comment, ignoring case (Unicode,
// independent of the locale) and treating canonically equivalent sequences as
// equal. Every comment of a busy program passes through here, so instead of
// one substring search per word it scans the comment once, and compares
// words only where their first two characters occur.
//
// Words are kept folded; a comment is folded on the fly while scanning when
// it holds only characters whose folding is trivial.
class MuteWordMatcher
{
public:
    MuteWordMatcher() = default;
    // Words are the "Word" values of the entries; entries without one, and
    // empty words, are left out: an empty word matches nothing.
    explicit MuteWordMatcher(const QVariantList &entries);

    bool isEmpty() const { return m_words.empty(); }
    bool matches(const QString &comment) const;

    // Lower-cased, then composed (NFC): the form both sides are compared in.
    static QString folded(const QString &text);

private:
    static uint32_t pairKey(char16_t first, char16_t second) { return (uint32_t(first) << 16) | second; }
    static size_t pairSlot(uint32_t key) { return (key * 2654435761u) >> 16; }

    enum class Scan { found, notFound, needsFullFolding };

    void addWord(const QString &word);
    template<typename Fold>
    Scan scan(const char16_t *units, qsizetype length, Fold fold) const;
    template<typename Fold>
    bool matchesAt(const char16_t *text, qsizetype length, qsizetype position, Fold fold) const;

    std::vector<QString> m_words;
    // One-character words: any occurrence of the character is a match.
    std::bitset<65536> m_singleUnits;
    // Slots of the first two UTF-16 units of the longer words, and the words
    // by those two units (sorted, for an equal-range search).
    std::bitset<65536> m_pairSlots;
    std::vector<std::pair<uint32_t, size_t>> m_wordsByPair;
};
