#include "RecordText.h"

#include <cstdint>
#include <cstring>

namespace RecordText {

namespace {

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

constexpr uint64_t highBits = 0x8080808080808080ULL;

// How many bytes of a word have their top bit set, given that no other bit
// is: the flags summed into the top byte.
qsizetype byteFlagCount(uint64_t topBits)
{
    return qsizetype(((topBits >> 7) * 0x0101010101010101ULL) >> 56);
}

// The UTF-16 units of well-formed UTF-8: one per sequence, two for a
// four-byte one, so the byte count less the continuation bytes plus the
// four-byte leads. Eight bytes are counted at a time.
qsizetype utf16Length(const unsigned char *bytes, qsizetype size)
{
    qsizetype units = size;
    qsizetype i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + i, sizeof word);
        // 10xxxxxx: the top bit set and the next one clear.
        const uint64_t continuation = word & ~(word << 1) & highBits;
        // 11110xxx and up: the top four bits set.
        const uint64_t fourByteLead = word & (word << 1) & (word << 2) & (word << 3) & highBits;
        units += byteFlagCount(fourByteLead) - byteFlagCount(continuation);
    }
    for (; i < size; ++i)
        units += qsizetype(bytes[i] >= 0xF0) - qsizetype(isContinuation(bytes[i]));
    return units;
}

// The bytes of the sequence a lead byte starts; 0 for a byte that starts none.
int sequenceLength(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

// The cursor of one decoding: where the bytes and the units stand, and where
// each ends.
struct Decoding {
    const unsigned char *in;
    const unsigned char *const end;
    char16_t *out;
    char16_t *const outEnd;
};

// Copies the run of ASCII bytes at the cursor, eight at a time while it
// lasts. False when the units do not fit.
bool copyAsciiRun(Decoding &d)
{
    while (d.end - d.in >= 8 && d.outEnd - d.out >= 8) {
        uint64_t word;
        std::memcpy(&word, d.in, sizeof word);
        if (word & highBits)
            break;
        for (int k = 0; k < 8; ++k)
            d.out[k] = d.in[k];
        d.in += 8;
        d.out += 8;
    }
    for (; d.in < d.end && *d.in < 0x80; ++d.in) {
        if (d.out == d.outEnd)
            return false;
        *d.out++ = *d.in;
    }
    return true;
}

// Decodes the run of three-byte sequences at the cursor: most text that is
// not ASCII is kana and kanji, so a run of them is decoded without looking
// for the other kinds between them. False at a malformed one (a missing
// continuation byte, an overlong form, a surrogate) or when the units do not
// fit.
bool decodeThreeByteRun(Decoding &d)
{
    while (d.in < d.end && (*d.in & 0xF0) == 0xE0) {
        if (d.end - d.in < 3 || !isContinuation(d.in[1]) || !isContinuation(d.in[2]) || d.out == d.outEnd)
            return false;
        const char32_t code = char32_t(*d.in & 0x0F) << 12 | char32_t(d.in[1] & 0x3F) << 6 | (d.in[2] & 0x3F);
        if (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        *d.out++ = char16_t(code);
        d.in += 3;
    }
    return true;
}

// Decodes the one sequence of any length at the cursor. False when it is
// malformed (a stray or missing continuation byte, an overlong form, a
// surrogate, a value past U+10FFFF) or its units do not fit.
bool decodeSequence(Decoding &d)
{
    const int length = sequenceLength(*d.in);
    if (length == 0 || d.end - d.in < length)
        return false;
    // The lead byte's payload bits: 7, 5, 4 or 3 of them.
    char32_t code = *d.in & (0xFF >> (length == 1 ? 1 : length + 1));
    for (int k = 1; k < length; ++k) {
        if (!isContinuation(d.in[k]))
            return false;
        code = (code << 6) | (d.in[k] & 0x3F);
    }
    if ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF)))
        || (length == 4 && (code < 0x10000 || code > 0x10FFFF)))
        return false;
    d.in += length;
    if (code < 0x10000) {
        if (d.out == d.outEnd)
            return false;
        *d.out++ = char16_t(code);
        return true;
    }
    if (d.outEnd - d.out < 2)
        return false;
    code -= 0x10000;
    *d.out++ = char16_t(0xD800 + (code >> 10));
    *d.out++ = char16_t(0xDC00 + (code & 0x3FF));
    return true;
}

// Text comes in runs of one kind (ASCII, or kana and kanji), so each kind is
// decoded in a loop of its own: the run at the cursor, or the one sequence
// of another kind.
bool decodeRun(Decoding &d)
{
    if (*d.in < 0x80)
        return copyAsciiRun(d);
    if ((*d.in & 0xF0) == 0xE0)
        return decodeThreeByteRun(d);
    return decodeSequence(d);
}

// Decodes `in` into at most `units` UTF-16 units at `out` and gives their
// count; -1 at the first malformed sequence or when the units do not fit.
qsizetype decodeInto(const unsigned char *in, qsizetype size, char16_t *out, qsizetype units)
{
    Decoding d{in, in + size, out, out + units};
    while (d.in < d.end) {
        if (!decodeRun(d))
            return -1;
    }
    return d.out - out;
}

} // namespace

QString toQString(std::string_view utf8)
{
    if (utf8.empty())
        return QString();
    const auto *bytes = reinterpret_cast<const unsigned char *>(utf8.data());
    const qsizetype size = qsizetype(utf8.size());
    // Short texts (nearly every comment) are decoded once, onto the stack, and
    // copied into a string of exactly their length.
    constexpr qsizetype stackUnits = 256;
    if (size <= stackUnits) {
        char16_t units[stackUnits];
        const qsizetype count = decodeInto(bytes, size, units, stackUnits);
        if (count >= 0)
            return QString(reinterpret_cast<const QChar *>(units), count);
        return QString::fromUtf8(utf8.data(), size);
    }
    QString text(utf16Length(bytes, size), Qt::Uninitialized);
    if (decodeInto(bytes, size, reinterpret_cast<char16_t *>(text.data()), text.size()) == text.size())
        return text;
    return QString::fromUtf8(utf8.data(), size);
}

} // namespace RecordText
