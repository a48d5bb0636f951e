/*
 * Cuts the pieces of a length-prefixed body into frames. A PieceFramer fills one FramedPiece: it
 * reads a prefix with decodeVarint, records a view of the body behind it and moves on until the
 * bytes run out. An incomplete last frame becomes the tail, which the caller passes back as
 * `unread` with the next piece, while an unreadable or oversized length sets an error and leaves
 * no tail. Frames found before either stop stay in the result.
 */
#include "NdgrFraming.h"

#include "Extensions/NumberText.h"
#include "Infrastructures/Logger.h"

#include <QStringList>
#include <algorithm>

namespace NdgrFraming {

QString describeTail(const std::optional<QByteArray> &tail)
{
    // A tail that is present but empty is shown as a size, not as "none".
    return tail ? NumberText::byteCountText(tail->size()) : QStringLiteral("none");
}

// Builds a FramedPiece; its steps share the piece's state.
class PieceFramer
{
public:
    explicit PieceFramer(FramedPiece &piece) : m_piece(piece) {}

    // Without a tail, or when the tail's frame can be finished on its own, the piece is scanned
    // where it lies. Only the last branch joins all the bytes, and it starts again at 0 because
    // the tail begins with a prefix.
    void frame(const std::optional<QByteArray> &unread, const QByteArray &data)
    {
        if (!unread) {
            m_piece.m_buffer = data;
            scanFrom(0);
        } else if (const auto resumeAt = completeCarriedFrame(*unread, data)) {
            m_piece.m_buffer = data;
            scanFrom(*resumeAt);
        } else {
            m_piece.m_buffer = *unread + data;
            scanFrom(0);
        }
        LOG_DEBUG(describeResult());
    }

private:
    // The usual case: the tail is the start of one frame that ends inside
    // `data`. That frame alone is put together; the result is the offset in
    // `data` after it. Anything else (the frame does not end in this piece, a
    // prefix that cannot be read) takes the joined buffer, which sees the same
    // bytes in the same order.
    std::optional<qsizetype> completeCarriedFrame(const QByteArray &unread, const QByteArray &data)
    {
        // The tail may end inside its length prefix, so up to ten bytes of the new piece are
        // added, enough to finish any valid prefix without joining the whole piece.
        const QByteArray head = unread + data.first(std::min<qsizetype>(data.size(), maximumVarintLength));
        const DecodedVarint prefix = decodeVarint(head, 0);
        if (prefix.error || prefix.value > maximumFrameLength)
            return std::nullopt;
        // Counted from the start of the tail. With a tail of 3 bytes whose one-byte prefix says 5,
        // the frame ends at 6, so 3 bytes are taken from `data` and the scan resumes at offset 3.
        const qsizetype frameEnd = prefix.length + qsizetype(prefix.value);
        // A frame that already ends within the tail would make `taken` zero or negative; one that
        // ends past both parts is still incomplete.
        if (frameEnd <= unread.size() || frameEnd > unread.size() + data.size())
            return std::nullopt;
        const qsizetype taken = frameEnd - unread.size();
        m_piece.m_joinedFrame = unread + data.first(taken);
        // The view points into m_joinedFrame, which must therefore be set first and stay unchanged
        // afterwards.
        m_piece.m_frames.push_back(QByteArrayView(m_piece.m_joinedFrame).sliced(prefix.length));
        return taken;
    }

    // For the bytes 02 41 42 03 43, the first frame is 41 42 and the offset moves to 3. There the
    // prefix asks for 3 bytes but one is left, so 03 43 becomes the tail. A length of 0 gives an
    // empty frame.
    void scanFrom(qsizetype offset)
    {
        const QByteArray &buffer = m_piece.m_buffer;
        const qsizetype size = buffer.size();
        while (offset < size) {
            const DecodedVarint prefix = decodeVarint(buffer, offset);
            if (prefix.error) {
                handlePrefixError(offset, *prefix.error);
                return;
            }
            // Checked before waiting for the body, so an oversized length is never carried as a
            // tail that keeps growing. The value cannot be negative, since decodeVarint rejects
            // anything past the signed range.
            if (prefix.value > maximumFrameLength) {
                LOG_ERROR(QStringLiteral("varint value too large (%1), drop.").arg(prefix.value));
                m_piece.m_error = FramingError::frameTooLarge;
                return;
            }
            const qsizetype bodyStart = offset + prefix.length;
            const qsizetype length = qsizetype(prefix.value);
            if (size - bodyStart < length) {
                // Cut at the prefix, not at the body, because the next call decodes the length
                // again.
                m_piece.m_truncated = buffer.sliced(offset);
                return;
            }
            m_piece.m_frames.push_back(QByteArrayView(buffer).sliced(bodyStart, length));
            offset = bodyStart + length;
        }
    }

    // Logs why the prefix at `offset` cannot be read and decides what the
    // piece keeps of it.
    void handlePrefixError(qsizetype offset, DecodeVarintError error)
    {
        switch (error) {
        case DecodeVarintError::malformedProtobuf:
            LOG_ERROR(QStringLiteral("detected malformed data, skip"));
            m_piece.m_error = FramingError::malformedLengthPrefix;
            return;
        // Not an error: the rest of the length is expected in the next piece.
        case DecodeVarintError::truncated:
            LOG_WARNING(QStringLiteral("detected truncated data, reuse."));
            m_piece.m_truncated = m_piece.m_buffer.sliced(offset);
            LOG_DEBUG(QStringLiteral("reuse next decode: ") + describeTail(m_piece.m_truncated));
            return;
        case DecodeVarintError::noBytesAvailable:
            LOG_ERROR(QStringLiteral("detected decode error: ") + describe(error));
            m_piece.m_error = FramingError::malformedLengthPrefix;
            return;
        }
    }

    QString describeResult() const
    {
        QStringList chunks;
        chunks.reserve(m_piece.frameCount());
        for (const QByteArrayView frame : m_piece.m_frames)
            chunks << NumberText::byteCountText(frame.size());
        return QStringLiteral("split result: chunks [%1], truncated %2")
            .arg(chunks.join(QStringLiteral(", ")), describeTail(m_piece.m_truncated));
    }

    // Borrowed from the caller, and must outlive the framer.
    FramedPiece &m_piece;
};

QString describe(DecodeVarintError error)
{
    switch (error) {
    case DecodeVarintError::malformedProtobuf: return QStringLiteral("malformedProtobuf");
    case DecodeVarintError::noBytesAvailable: return QStringLiteral("noBytesAvailable");
    case DecodeVarintError::truncated: return QStringLiteral("truncated");
    }
    return {};
}

// Seven bits per byte, lowest group first; a set high bit means another byte follows. On an error
// both value and length are 0, so callers must test `error` before moving on by `length`.
DecodedVarint decodeVarint(QByteArrayView data, qsizetype offset)
{
    // Frame lengths below 16 KiB take one or two bytes: read them straight.
    if (offset >= 0 && data.size() - offset >= 2) {
        const quint8 first = quint8(data[offset]);
        if (first < 0x80)
            return {first, 1, std::nullopt};
        // For AC 02 this gives 0x2C + (2 << 7) = 300, with length 2.
        const quint8 second = quint8(data[offset + 1]);
        if (second < 0x80)
            return {qint64(first & 0x7F) | qint64(second) << 7, 2, std::nullopt};
    }
    quint64 value = 0;
    int shift = 0;
    for (int i = 1; i <= maximumVarintLength; ++i) {
        const qsizetype index = offset + i - 1;
        // Running out at the first byte means there was no varint at all; later it means one was
        // cut off.
        if (index >= data.size())
            return {0, 0, i == 1 ? DecodeVarintError::noBytesAvailable : DecodeVarintError::truncated};
        const quint8 byte = quint8(data[index]);
        // Bits shifted past bit 63 are lost: of a tenth byte only the lowest counts.
        value |= quint64(byte & 0x7F) << shift;
        if (byte < 0x80) {
            // The tenth byte is shifted by 63, so its lowest bit lands on the sign bit and would
            // turn the result negative.
            if (value > quint64(std::numeric_limits<qint64>::max()))
                return {0, 0, DecodeVarintError::malformedProtobuf};
            return {qint64(value), i, std::nullopt};
        }
        shift += 7;
    }
    return {0, 0, DecodeVarintError::malformedProtobuf};
}

FramedPiece frameLengthDelimitedData(const std::optional<QByteArray> &unread, const QByteArray &data)
{
    FramedPiece piece;
    PieceFramer(piece).frame(unread, data);
    return piece;
}

// Copies each frame body, since the views die with the local piece when this returns.
SplitLengthDelimitedDataResult splitLengthDelimitedData(const std::optional<QByteArray> &unread, const QByteArray &data)
{
    const FramedPiece piece = frameLengthDelimitedData(unread, data);
    SplitLengthDelimitedDataResult result;
    result.chunks.reserve(piece.frameCount());
    for (qsizetype i = 0; i < piece.frameCount(); ++i)
        result.chunks << piece.frame(i).toByteArray();
    result.truncated = piece.truncated();
    result.error = piece.error();
    return result;
}

} // namespace NdgrFraming
