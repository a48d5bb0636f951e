#pragma once

#include "Records/RecordDecoder.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <optional>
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

template <RecordDecoder::TopLevelRecord Record>
DecodedFrames<Record> decodeLengthDelimitedData(const std::optional<QByteArray> &unread, const QByteArray &data);

extern template DecodedFrames<Dwango_Nicolive_Chat_Service_Edge_ChunkedEntry>
decodeLengthDelimitedData(const std::optional<QByteArray> &, const QByteArray &);
extern template DecodedFrames<Dwango_Nicolive_Chat_Service_Edge_ChunkedMessage>
decodeLengthDelimitedData(const std::optional<QByteArray> &, const QByteArray &);

QString describe(DecodeVarintError error);

} // namespace NdgrFraming
