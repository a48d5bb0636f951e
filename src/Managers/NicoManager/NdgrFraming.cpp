#include "NdgrFraming.h"

#include "Extensions/NumberText.h"
#include "Infrastructures/Logger.h"

#include <QStringList>

namespace NdgrFraming {

namespace {

struct Frame {
    qsizetype offset;
    qsizetype length;
};

// Where the frames of one piece lie, in the buffer that joins the carried tail
// and the piece.
struct FrameScan {
    QByteArray buffer;
    std::vector<Frame> frames;
    std::optional<QByteArray> truncated;
    std::optional<FramingError> error;
};

QString describeTail(const std::optional<QByteArray> &tail)
{
    return tail ? NumberText::byteCountText(tail->size()) : QStringLiteral("none");
}

QString describeScan(const FrameScan &scan)
{
    QStringList chunks;
    chunks.reserve(qsizetype(scan.frames.size()));
    for (const Frame &frame : scan.frames)
        chunks << NumberText::byteCountText(frame.length);
    return QStringLiteral("split result: chunks [%1], truncated %2")
        .arg(chunks.join(QStringLiteral(", ")), describeTail(scan.truncated));
}

// Logs why the prefix at `offset` cannot be read and decides what the scan
// keeps of it.
void handlePrefixError(FrameScan &scan, qsizetype offset, DecodeVarintError error)
{
    switch (error) {
    case DecodeVarintError::malformedProtobuf:
        LOG_ERROR(QStringLiteral("detected malformed data, skip"));
        scan.error = FramingError::malformedLengthPrefix;
        return;
    case DecodeVarintError::truncated:
        LOG_WARNING(QStringLiteral("detected truncated data, reuse."));
        scan.truncated = scan.buffer.sliced(offset);
        LOG_DEBUG(QStringLiteral("reuse next decode: ") + describeTail(scan.truncated));
        return;
    case DecodeVarintError::noBytesAvailable:
        LOG_ERROR(QStringLiteral("detected decode error: ") + describe(error));
        scan.error = FramingError::malformedLengthPrefix;
        return;
    }
}

FrameScan scanFrames(const std::optional<QByteArray> &unread, const QByteArray &data)
{
    FrameScan scan;
    scan.buffer = unread ? *unread + data : data;
    const qsizetype size = scan.buffer.size();
    qsizetype offset = 0;
    while (offset < size) {
        const DecodedVarint prefix = decodeVarint(scan.buffer, offset);
        if (prefix.error) {
            handlePrefixError(scan, offset, *prefix.error);
            break;
        }
        if (prefix.value > maximumFrameLength) {
            LOG_ERROR(QStringLiteral("varint value too large (%1), drop.").arg(prefix.value));
            scan.error = FramingError::frameTooLarge;
            break;
        }
        const qsizetype bodyStart = offset + prefix.length;
        const qsizetype length = qsizetype(prefix.value);
        if (size - bodyStart < length) {
            scan.truncated = scan.buffer.sliced(offset);
            break;
        }
        scan.frames.push_back({bodyStart, length});
        offset = bodyStart + length;
    }
    LOG_DEBUG(describeScan(scan));
    return scan;
}

} // namespace

QString describe(DecodeVarintError error)
{
    switch (error) {
    case DecodeVarintError::malformedProtobuf: return QStringLiteral("malformedProtobuf");
    case DecodeVarintError::noBytesAvailable: return QStringLiteral("noBytesAvailable");
    case DecodeVarintError::truncated: return QStringLiteral("truncated");
    }
    return {};
}

DecodedVarint decodeVarint(QByteArrayView data, qsizetype offset)
{
    quint64 value = 0;
    int shift = 0;
    for (int i = 1; i <= maximumVarintLength; ++i) {
        const qsizetype index = offset + i - 1;
        if (index >= data.size())
            return {0, 0, i == 1 ? DecodeVarintError::noBytesAvailable : DecodeVarintError::truncated};
        const quint8 byte = quint8(data[index]);
        // Bits shifted past bit 63 are lost: of a tenth byte only the lowest counts.
        value |= quint64(byte & 0x7F) << shift;
        if (byte < 0x80) {
            if (value > quint64(std::numeric_limits<qint64>::max()))
                return {0, 0, DecodeVarintError::malformedProtobuf};
            return {qint64(value), i, std::nullopt};
        }
        shift += 7;
    }
    return {0, 0, DecodeVarintError::malformedProtobuf};
}

SplitLengthDelimitedDataResult splitLengthDelimitedData(const std::optional<QByteArray> &unread, const QByteArray &data)
{
    const FrameScan scan = scanFrames(unread, data);
    SplitLengthDelimitedDataResult result;
    result.chunks.reserve(qsizetype(scan.frames.size()));
    for (const Frame &frame : scan.frames)
        result.chunks << QByteArray(scan.buffer.constData() + frame.offset, frame.length);
    result.truncated = scan.truncated;
    result.error = scan.error;
    return result;
}

template <RecordDecoder::TopLevelRecord Record>
DecodedFrames<Record> decodeLengthDelimitedData(const std::optional<QByteArray> &unread, const QByteArray &data)
{
    const FrameScan scan = scanFrames(unread, data);
    DecodedFrames<Record> result;
    result.records.reserve(scan.frames.size());
    for (const Frame &frame : scan.frames) {
        // Each frame is parsed in place; the records copy what they keep, so
        // none refers to the buffer afterwards.
        const QByteArrayView body(scan.buffer.constData() + frame.offset, frame.length);
        Record &record = result.records.emplace_back();
        if (!RecordDecoder::parseFresh(record, body))
            result.records.pop_back();
    }
    result.truncated = scan.truncated;
    result.error = scan.error;
    return result;
}

template DecodedFrames<Dwango_Nicolive_Chat_Service_Edge_ChunkedEntry>
decodeLengthDelimitedData(const std::optional<QByteArray> &, const QByteArray &);
template DecodedFrames<Dwango_Nicolive_Chat_Service_Edge_ChunkedMessage>
decodeLengthDelimitedData(const std::optional<QByteArray> &, const QByteArray &);

} // namespace NdgrFraming
