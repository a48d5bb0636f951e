#pragma once

#include "Records/Records.h"

#include <QByteArrayView>
#include <concepts>
#include <google/protobuf/arena.h>
#include <memory>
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

// Room for records that live only while they are looked at: made on it one
// at a time and dropped together by reset(). Its first block holds
// recordsPerReset comment records, so decoding takes no allocation for their
// nested parts.
class Arena
{
public:
    static constexpr int recordsPerReset = 32;

    Arena();
    Arena(const Arena &) = delete;
    Arena &operator=(const Arena &) = delete;

    template <TopLevelRecord Record>
    Record *make()
    {
        ++m_recordCount;
        return google::protobuf::Arena::CreateMessage<Record>(&m_arena);
    }
    int recordCount() const { return m_recordCount; }
    // Drops every record made so far; the first block stays for the next.
    void reset()
    {
        m_arena.Reset();
        m_recordCount = 0;
    }

private:
    static constexpr size_t firstBlockSize = 32 * 1024;
    static google::protobuf::ArenaOptions options(char *block);

    std::unique_ptr<char[]> m_firstBlock;
    google::protobuf::Arena m_arena;
    int m_recordCount = 0;
};

// Routes the protobuf runtime's own messages to the program log instead of
// stderr. Idempotent; decoding installs it before the first record.
void installRuntimeLogHandler();

} // namespace RecordDecoder
