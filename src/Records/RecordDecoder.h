#pragma once

#include "Records/Records.h"

#include <QByteArrayView>
#include <concepts>
#include <optional>

// Decodes one comment-stream record from exactly one encoded record (no length
// prefix). Unknown fields and unknown enumeration numbers are kept; a buffer
// that is not a valid encoding, nests deeper than the limit or carries invalid
// UTF-8 in a text field yields nothing, never a partly decoded record.
namespace RecordDecoder {

inline constexpr int recursionLimit = 100;

// Only the envelope records arrive on their own; everything else is decoded as
// a part of them.
template <typename Record>
concept TopLevelRecord = std::same_as<Record, Dwango_Nicolive_Chat_Service_Edge_ChunkedEntry>
    || std::same_as<Record, Dwango_Nicolive_Chat_Service_Edge_ChunkedMessage>;

// Parses `bytes` into `record`, which must be freshly constructed. On failure
// the record's content is unspecified and the caller must discard it.
bool parseFresh(google::protobuf::MessageLite &record, QByteArrayView bytes);

template <TopLevelRecord Record>
std::optional<Record> decode(QByteArrayView bytes)
{
    Record record;
    if (!parseFresh(record, bytes))
        return std::nullopt;
    return record;
}

// Routes the protobuf runtime's own messages to the program log instead of
// stderr. Idempotent; decoding installs it before the first record.
void installRuntimeLogHandler();

} // namespace RecordDecoder
