/*
 * Turns the bytes of a RIFF/WAVE clip into a QAudioFormat and the raw frames. parse() walks the
 * chunks until it has both a format and a data chunk, in either order, and skips the others. The
 * format fields are then checked against what Qt can represent before the frames are cut to whole
 * blocks. Each failure passes a reason back through the caller's optional error string.
 */
#include "WavAudio.h"

#include <QtEndian>

namespace {

constexpr quint16 formatPcm = 1;
constexpr quint16 formatFloat = 3;
constexpr quint16 formatExtensible = 0xFFFE;

struct FormatChunk
{
    quint16 code = 0;
    quint16 channels = 0;
    quint32 sampleRate = 0;
    quint16 blockAlign = 0;
    quint16 bitsPerSample = 0;
};

// WAV fields are little-endian; these reads work on any host byte order and at unaligned
// addresses.
quint16 readU16(const char *p) { return qFromLittleEndian<quint16>(p); }
quint32 readU32(const char *p) { return qFromLittleEndian<quint32>(p); }

// Needs `size` readable bytes at `body`, which parse() has checked. It only extracts the fields;
// audioFormatOf() judges their values.
std::optional<FormatChunk> readFormat(const char *body, quint32 size, QString &error)
{
    if (size < 16) {
        error = QStringLiteral("format chunk of %1 bytes is too short").arg(size);
        return std::nullopt;
    }
    FormatChunk chunk;
    chunk.code = readU16(body);
    chunk.channels = readU16(body + 2);
    chunk.sampleRate = readU32(body + 4);
    chunk.blockAlign = readU16(body + 12);
    chunk.bitsPerSample = readU16(body + 14);
    if (chunk.code == formatExtensible) {
        // cbSize(2) validBits(2) channelMask(4) then the sub-format GUID, whose
        // first two bytes are the plain format code.
        if (size < 40) {
            error = QStringLiteral("extensible format chunk of %1 bytes is too short").arg(size);
            return std::nullopt;
        }
        // The sub-format starts at 16 + 2 + 2 + 4 = 24. Replacing the code here lets later checks
        // treat plain and extensible headers alike.
        chunk.code = readU16(body + 24);
    }
    return chunk;
}

std::optional<QAudioFormat::SampleFormat> sampleFormatOf(const FormatChunk &chunk)
{
    // Widths without a matching Qt sample format, such as 24 bits, are refused rather than
    // converted.
    if (chunk.code == formatPcm) {
        switch (chunk.bitsPerSample) {
        case 8: return QAudioFormat::UInt8;
        case 16: return QAudioFormat::Int16;
        case 32: return QAudioFormat::Int32;
        default: return std::nullopt;
        }
    }
    if (chunk.code == formatFloat && chunk.bitsPerSample == 32)
        return QAudioFormat::Float;
    return std::nullopt;
}

std::optional<QAudioFormat> audioFormatOf(const FormatChunk &chunk, QString &error)
{
    const auto sampleFormat = sampleFormatOf(chunk);
    if (!sampleFormat) {
        error = QStringLiteral("unsupported sample encoding %1 with %2 bits").arg(chunk.code).arg(chunk.bitsPerSample);
        return std::nullopt;
    }
    if (chunk.channels < 1 || chunk.channels > 8) {
        error = QStringLiteral("unsupported channel count %1").arg(chunk.channels);
        return std::nullopt;
    }
    // The upper bound also keeps the later cast to int in range.
    if (chunk.sampleRate == 0 || chunk.sampleRate > 768000) {
        error = QStringLiteral("unsupported sample rate %1").arg(chunk.sampleRate);
        return std::nullopt;
    }
    // For 2 channels of 16 bits the block must be 2 * 16 / 8 = 4 bytes. A passing block size is
    // therefore at least 1, which parse() relies on when it divides by it.
    if (chunk.blockAlign != chunk.channels * chunk.bitsPerSample / 8) {
        error = QStringLiteral("block size %1 does not fit %2 channels of %3 bits")
                    .arg(chunk.blockAlign).arg(chunk.channels).arg(chunk.bitsPerSample);
        return std::nullopt;
    }
    QAudioFormat format;
    format.setSampleFormat(*sampleFormat);
    format.setChannelCount(chunk.channels);
    format.setSampleRate(int(chunk.sampleRate));
    return format;
}

} // namespace

std::optional<WavAudio> WavAudio::parse(const QByteArray &bytes, QString *error)
{
    QString reason;
    auto fail = [&](const QString &why) -> std::optional<WavAudio> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return fail(QStringLiteral("not a RIFF/WAVE clip"));

    const char *data = bytes.constData();
    const qsizetype total = bytes.size();
    std::optional<FormatChunk> format;
    std::optional<QByteArray> frames;
    qsizetype offset = 12;
    // Eight bytes are needed for a chunk's id and size. The walk stops once both chunks are found,
    // so whatever follows them is not examined.
    while (offset + 8 <= total && !(format && frames)) {
        const QByteArray id(data + offset, 4);
        const quint32 size = readU32(data + offset + 4);
        const qsizetype bodyOffset = offset + 8;
        // Compared with the bytes left, in 64 bits, so a huge size field cannot overflow an
        // offset. The loop condition keeps the right side from being negative.
        if (qint64(size) > total - bodyOffset)
            return fail(QStringLiteral("chunk \"%1\" of %2 bytes runs past the end of the clip")
                            .arg(QString::fromLatin1(id.toHex())).arg(size));
        // The id is four characters long, so the trailing space is part of it.
        if (id == "fmt ") {
            format = readFormat(data + bodyOffset, size, reason);
            if (!format)
                return fail(reason);
        } else if (id == "data") {
            frames = bytes.mid(bodyOffset, size);
        }
        // Chunks are padded to an even length that the size field leaves out: a 5-byte body
        // advances by 6.
        offset = bodyOffset + qsizetype(size) + (size & 1);
    }
    if (!format)
        return fail(QStringLiteral("no format chunk"));
    if (!frames)
        return fail(QStringLiteral("no data chunk"));

    // Must come before the frames are trimmed, because it guarantees a nonzero block size for the
    // remainder.
    const auto audioFormat = audioFormatOf(*format, reason);
    if (!audioFormat)
        return fail(reason);
    // A trailing partial frame would misalign every later clip on the sink.
    frames->truncate(frames->size() - frames->size() % format->blockAlign);
    // With 4-byte blocks, 10 bytes are trimmed to 8, while 3 bytes leave nothing and the clip is
    // rejected.
    if (frames->isEmpty())
        return fail(QStringLiteral("no audio frames"));
    return WavAudio{*audioFormat, *frames};
}
