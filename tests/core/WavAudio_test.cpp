/*
 * Builds small WAV files in memory and checks what WavAudio::parse makes of them: a format with
 * its frames for a playable clip, or no clip and an error text. The helpers nest, from
 * little-endian fields through a format body and a chunk to the whole RIFF file, so a case can
 * spoil one field and keep the sizes around it consistent. Clips that need no such change come
 * from makeWavClip.
 */
#include "Infrastructures/WavAudio.h"
#include "SpeechFakes.h"

#include <QtEndian>
#include <gtest/gtest.h>

namespace {

QByteArray le16(quint16 v)
{
    QByteArray b(2, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

QByteArray chunk(const QByteArray &id, const QByteArray &body)
{
    // The size field leaves out the pad byte that brings an odd body to an even length: "odd" is
    // stored with size 3 but takes 4 bytes after the chunk header.
    QByteArray result = id + le32(quint32(body.size())) + body;
    if (body.size() % 2)
        result.append('\0');
    return result;
}

QByteArray formatBody(quint16 code, quint16 channels, quint32 rate, quint16 bits)
{
    // Bytes per frame over all channels: 2 channels of 32 bits give 8, and at 48000 frames a
    // second a byte rate of 384000.
    const quint16 align = quint16(channels * bits / 8);
    return le16(code) + le16(channels) + le32(rate) + le32(rate * align) + le16(align) + le16(bits);
}

QByteArray riff(const QByteArray &chunks)
{
    // The RIFF size counts "WAVE" and the chunks but not the 8 bytes before them.
    return "RIFF" + le32(quint32(4 + chunks.size())) + "WAVE" + chunks;
}

TEST(WavAudioTest, ReadsTheEngineClip)
{
    const auto clip = WavAudio::parse(makeWavClip(240, 24000));
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->format.sampleRate(), 24000);
    EXPECT_EQ(clip->format.channelCount(), 1);
    EXPECT_EQ(clip->format.sampleFormat(), QAudioFormat::Int16);
    EXPECT_EQ(clip->frames.size(), 480);
}

TEST(WavAudioTest, SkipsOddChunksAndReadsFloatAndExtensibleHeaders)
{
    const QByteArray frames(16, '\x01');
    const QByteArray padded = riff(chunk("LIST", "odd") + chunk("fmt ", formatBody(3, 2, 48000, 32))
                                   + chunk("data", frames));
    const auto floatClip = WavAudio::parse(padded);
    ASSERT_TRUE(floatClip);
    EXPECT_EQ(floatClip->format.sampleFormat(), QAudioFormat::Float);
    EXPECT_EQ(floatClip->format.channelCount(), 2);
    EXPECT_EQ(floatClip->frames, frames);

    // Extensible: cbSize 22, valid bits, channel mask, then the PCM sub-format.
    QByteArray extensible = formatBody(0xFFFE, 1, 16000, 16) + le16(22) + le16(16) + le32(4) + le16(1)
        + QByteArray(14, '\0');
    // The 24 extra bytes make a format body of 40; cbSize says 22 as it does not count its own
    // two.
    const auto pcmClip = WavAudio::parse(riff(chunk("fmt ", extensible) + chunk("data", QByteArray(4, '\0'))));
    ASSERT_TRUE(pcmClip);
    EXPECT_EQ(pcmClip->format.sampleFormat(), QAudioFormat::Int16);
    EXPECT_EQ(pcmClip->format.sampleRate(), 16000);
}

TEST(WavAudioTest, DropsATrailingPartialFrame)
{
    // A stereo 16-bit frame takes 4 bytes, so 10 bytes hold two whole frames and half of a third.
    const auto clip = WavAudio::parse(riff(chunk("fmt ", formatBody(1, 2, 8000, 16)) + chunk("data", QByteArray(10, '\0'))));
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->frames.size(), 8);
}

TEST(WavAudioTest, RejectsWhatCannotBePlayed)
{
    const QByteArray goodFormat = chunk("fmt ", formatBody(1, 1, 24000, 16));
    const QByteArray good = makeWavClip();
    const struct {
        const char *what;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"JSON", QByteArray(R"({"error":"x"})")},
        {"truncated data chunk", good.left(good.size() - 100)},
        {"truncated header", good.left(20)},
        {"no data chunk", riff(goodFormat)},
        {"no format chunk", riff(chunk("data", QByteArray(4, '\0')))},
        {"empty data chunk", riff(goodFormat + chunk("data", {}))},
        {"24-bit samples", riff(chunk("fmt ", formatBody(1, 1, 24000, 24)) + chunk("data", QByteArray(6, '\0')))},
        {"compressed", riff(chunk("fmt ", formatBody(2, 1, 24000, 16)) + chunk("data", QByteArray(4, '\0')))},
        {"no channels", riff(chunk("fmt ", formatBody(1, 0, 24000, 16)) + chunk("data", QByteArray(4, '\0')))},
        {"no sample rate", riff(chunk("fmt ", formatBody(1, 1, 0, 16)) + chunk("data", QByteArray(4, '\0')))},
        {"short format chunk", riff(chunk("fmt ", QByteArray(8, '\0')) + chunk("data", QByteArray(4, '\0')))},
        {"chunk size past the end", riff(goodFormat + "data" + le32(0xFFFFFFFF) + QByteArray(4, '\0'))},
    };
    for (const auto &c : cases) {
        // A fresh string per case, so an error left by an earlier one cannot satisfy the check.
        QString error;
        EXPECT_FALSE(WavAudio::parse(c.bytes, &error)) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
    }
}

} // namespace
