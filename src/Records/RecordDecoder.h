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

// Parses `bytes` into `record`, replacing whatever it held. On failure the
// record's content is unspecified: the caller must discard it or parse into
// it again.
bool parse(google::protobuf::MessageLite &record, QByteArrayView bytes);

template <TopLevelRecord Record>
std::optional<Record> decode(QByteArrayView bytes)
{
    Record record;
    if (!parse(record, bytes))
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
        return google::protobuf::Arena::CreateMessage<Record>(&m_arena);
    }
    // The records decoded on the arena since the last reset, counted by the
    // caller: one record made on it may be decoded into more than once.
    void countRecord() { ++m_recordCount; }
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

// The one record that a run of encoded records is decoded into in turn, each
// valid until the next decode. A decode replaces the content; reusing the
// record saves making a new one for every encoded record. The arena is
// emptied after recordsPerReset decodes, dropping the nested parts that the
// earlier decodes left on it.
template <TopLevelRecord Record>
class ReusedRecord
{
public:
    // The record decoded from `bytes`, or null when they are no valid record.
    const Record *decode(QByteArrayView bytes)
    {
        if (m_arena.recordCount() == Arena::recordsPerReset) {
            m_arena.reset();
            m_record = nullptr;
        }
        if (!m_record)
            m_record = m_arena.make<Record>();
        m_arena.countRecord();
        return parse(*m_record, bytes) ? m_record : nullptr;
    }

private:
    Arena m_arena;
    Record *m_record = nullptr;
};

// Routes the protobuf runtime's own messages to the program log instead of
// stderr. Idempotent; decoding installs it before the first record.
void installRuntimeLogHandler();

} // namespace RecordDecoder
