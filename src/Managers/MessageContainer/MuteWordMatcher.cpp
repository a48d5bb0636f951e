#include "MuteWordMatcher.h"

#include <QVariantMap>
#include <algorithm>
#include <cstring>

MuteWordMatcher::MuteWordMatcher(const QVariantList &entries)
{
    static const QString wordKey = QStringLiteral("Word");
    for (const QVariant &entry : entries) {
        const QVariantMap map = entry.toMap();
        const auto word = map.constFind(wordKey);
        if (word != map.constEnd())
            addWord(word->toString());
    }
    std::sort(m_wordsByPair.begin(), m_wordsByPair.end());
}

namespace {

// Whether a non-ASCII UTF-16 unit belongs to a character that has no case
// mapping, is already composed and never combines with its neighbours
// (canonical combining class 0, NFC quick check "yes"): kana, CJK ideographs
// and punctuation, full- and half-width forms other than the Latin capitals,
// variation selectors, and the emoji planes' surrogates. Folding a text of
// such characters and ASCII changes nothing but the ASCII capitals.
bool isInertUnit(char16_t unit)
{
    return (unit >= 0x3000 && unit <= 0x3029) || (unit >= 0x3030 && unit <= 0x3096)
           || (unit >= 0x309B && unit <= 0x30FF) || (unit >= 0x4E00 && unit <= 0x9FFF)
           || (unit >= 0xFE00 && unit <= 0xFE0F) || (unit >= 0xFF00 && unit <= 0xFF20)
           || (unit >= 0xFF3B && unit <= 0xFFEF) || (unit >= 0xD83C && unit <= 0xD83E)
           || (unit >= 0xDC00 && unit <= 0xDFFF);
}

// The units that fold trivially (ASCII and the inert ones), as one table.
const std::bitset<65536> &triviallyFoldedUnits()
{
    static const std::bitset<65536> table = [] {
        std::bitset<65536> bits;
        for (uint32_t unit = 0; unit < 65536; ++unit)
            bits[unit] = unit < 0x80 || isInertUnit(char16_t(unit));
        return bits;
    }();
    return table;
}

} // namespace

QString MuteWordMatcher::folded(const QString &text)
{
    return text.toLower().normalized(QString::NormalizationForm_C);
}

void MuteWordMatcher::addWord(const QString &word)
{
    const QString key = folded(word);
    if (key.isEmpty() || std::find(m_words.begin(), m_words.end(), key) != m_words.end())
        return;
    m_words.push_back(key);
    const char16_t *units = reinterpret_cast<const char16_t *>(key.utf16());
    if (key.size() == 1) {
        m_singleUnits.set(units[0]);
        return;
    }
    const uint32_t pair = pairKey(units[0], units[1]);
    m_pairSlots.set(pairSlot(pair));
    m_wordsByPair.emplace_back(pair, m_words.size() - 1);
}

template<typename Fold>
bool MuteWordMatcher::matchesAt(const char16_t *text, qsizetype length, qsizetype position, Fold fold) const
{
    const uint32_t pair = pairKey(fold(text[position]), fold(text[position + 1]));
    auto candidate = std::lower_bound(m_wordsByPair.begin(), m_wordsByPair.end(), std::make_pair(pair, size_t(0)));
    for (; candidate != m_wordsByPair.end() && candidate->first == pair; ++candidate) {
        const QString &word = m_words[candidate->second];
        const char16_t *wordUnits = reinterpret_cast<const char16_t *>(word.constData());
        const qsizetype wordLength = word.size();
        if (wordLength > length - position)
            continue;
        qsizetype k = 2;
        while (k < wordLength && fold(text[position + k]) == wordUnits[k])
            ++k;
        if (k == wordLength)
            return true;
    }
    return false;
}

// A match found in place counts only when the whole comment folds in place:
// a character further on (a combining mark after the match, say) can change
// what the text before it folds to, so such a comment is folded whole.
template<typename Fold>
MuteWordMatcher::Scan MuteWordMatcher::scan(const char16_t *units, qsizetype length, Fold fold) const
{
    for (qsizetype i = 0; i < length; ++i) {
        if (!fold.handles(units[i]))
            return Scan::needsFullFolding;
        const char16_t unit = fold(units[i]);
        if (m_singleUnits.test(unit)
            || (i + 1 < length && fold.handles(units[i + 1])
                && m_pairSlots.test(pairSlot(pairKey(unit, fold(units[i + 1]))))
                && matchesAt(units, length, i, fold)))
            return std::all_of(units + i + 1, units + length, [&fold](char16_t rest) { return fold.handles(rest); })
                       ? Scan::found
                       : Scan::needsFullFolding;
    }
    return Scan::notFound;
}

namespace {

// The comment as it is: for a text that is already folded.
struct Identity {
    bool handles(char16_t) const { return true; }
    char16_t operator()(char16_t unit) const { return unit; }
};

// Folding of ASCII and of the characters that folding leaves alone: one pass
// over the comment, no copy. Any other character needs the full folding.
struct AsciiFold {
    const std::bitset<65536> &trivial = triviallyFoldedUnits();
    bool handles(char16_t unit) const { return trivial.test(unit); }
    char16_t operator()(char16_t unit) const
    {
        return unit >= 'A' && unit <= 'Z' ? char16_t(unit + ('a' - 'A')) : unit;
    }
};

const char16_t *unitsOf(const QString &text)
{
    return reinterpret_cast<const char16_t *>(text.constData());
}

} // namespace

// Most comments are ASCII, kana, ideographs and emoji, which fold without a
// case table or normalisation; they are matched in place. The rest are folded
// by Qt first.
bool MuteWordMatcher::matches(const QString &comment) const
{
    if (isEmpty() || comment.isEmpty())
        return false;
    const Scan quick = scan(unitsOf(comment), comment.size(), AsciiFold());
    if (quick != Scan::needsFullFolding)
        return quick == Scan::found;
    const QString text = folded(comment);
    return scan(unitsOf(text), text.size(), Identity()) == Scan::found;
}
