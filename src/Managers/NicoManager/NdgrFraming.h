#pragma once

#include "Records/RecordDecoder.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <optional>
#include <utility>
#include <vector>

// The bodies of the comment stream are records each preceded by its length as
// a base-128 varint, arriving in pieces cut anywhere, even inside a length.
// These functions turn one piece, with the tail the previous piece left
// incomplete, into whole frames and the new tail. They keep no state.
namespace NdgrFraming {

inline constexpr int maximumVarintLength = 10;
inline constexpr qsizetype maximumFrameLength = 100 * 1024;
// The longest tail worth carrying to the next piece: a largest frame with its
// prefix. A reader that bounds the tail it carries must allow this much, or a
// large frame that spans two pieces would be thrown away.
inline constexpr qsizetype maximumUnreadLength = maximumFrameLength + maximumVarintLength;

enum class DecodeVarintError {
    malformedProtobuf, // ten bytes with the continuation bit, or a value past the signed 64-bit range
    noBytesAvailable,  // the offset is at or past the end
    truncated,         // the bytes ended inside the varint
};

struct DecodedVarint {
    qint64 value = 0;
    int length = 0; // bytes consumed, 1 to 10
    std::optional<DecodeVarintError> error;
};

DecodedVarint decodeVarint(QByteArrayView data, qsizetype offset);

// Why a split stopped before the end of its bytes. What follows that point can
// no longer be framed, so the caller must give up on the body and read it again
// from its start rather than go on with the next piece.
enum class FramingError {
    malformedLengthPrefix,
    frameTooLarge,
};

// One piece cut into its whole frames, before they are decoded. The frames
// are read where they lie in the piece; only a frame that the carried tail
// began is put together in a buffer of its own.
class FramedPiece
{
public:
    qsizetype frameCount() const { return qsizetype(m_frames.size()); }
    // The body of a frame, without its prefix; valid as long as this piece.
    QByteArrayView frame(qsizetype index) const { return m_frames[size_t(index)]; }
    // The incomplete last frame, prefix included.
    const std::optional<QByteArray> &truncated() const { return m_truncated; }
    const std::optional<FramingError> &error() const { return m_error; }

    // Decodes the frames in order and hands each valid record to `visit` as
    // soon as it is decoded; `visit` returns false to stop. Each record is
    // valid only during its call: whoever keeps it copies it. Frames that are
    // no valid record are left out.
    template <RecordDecoder::TopLevelRecord Record, typename Visitor>
    void decodeEach(Visitor &&visit) const
    {
        // The records live on an arena, emptied after a few records (emptying
        // it costs about as much as decoding one), so their nested parts come
        // from the arena's first block, not one allocation each.
        RecordDecoder::ReusedRecord<Record> reused;
        for (const QByteArrayView body : m_frames) {
            const Record *record = reused.decode(body);
            if (record && !visit(*record))
                return;
        }
    }

private:
    friend class PieceFramer;

    QByteArray m_buffer; // the piece, or the tail and the piece joined
    QByteArray m_joinedFrame; // the frame that the tail began
    std::vector<QByteArrayView> m_frames;
    std::optional<QByteArray> m_truncated;
    std::optional<FramingError> m_error;
};

// Cuts `data`, after the tail that the previous piece left incomplete, into
// frames. Logs every error, and the result at debug level.
FramedPiece frameLengthDelimitedData(const std::optional<QByteArray> &unread, const QByteArray &data);

struct SplitLengthDelimitedDataResult {
    QList<QByteArray> chunks; // frame bodies, without their prefixes
    std::optional<QByteArray> truncated; // the incomplete last frame, prefix included
    std::optional<FramingError> error;
};

SplitLengthDelimitedDataResult splitLengthDelimitedData(const std::optional<QByteArray> &unread, const QByteArray &data);

template <typename Record>
struct DecodedFrames {
    std::vector<Record> records; // in frame order; frames that are no valid record are left out
    std::optional<QByteArray> truncated;
    std::optional<FramingError> error;
};

// The records of a piece collected; a reader that hands them on one by one
// uses frameLengthDelimitedData and FramedPiece::decodeEach instead.
template <RecordDecoder::TopLevelRecord Record>
DecodedFrames<Record> decodeLengthDelimitedData(const std::optional<QByteArray> &unread, const QByteArray &data)
{
    const FramedPiece piece = frameLengthDelimitedData(unread, data);
    DecodedFrames<Record> result;
    result.records.reserve(size_t(piece.frameCount()));
    piece.decodeEach<Record>([&result](const Record &record) {
        result.records.push_back(record);
        return true;
    });
    result.truncated = piece.truncated();
    result.error = piece.error();
    return result;
}

QString describe(DecodeVarintError error);
// The size of a carried tail for the log, or "none".
QString describeTail(const std::optional<QByteArray> &tail);

} // namespace NdgrFraming
