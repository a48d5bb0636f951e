#pragma once

#include "Records/Records.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Builders for comment-stream records and length-delimited bodies, so tests
// and benchmarks speak the same bytes the service sends.
namespace NdgrFixtures {

namespace edge = dwango::nicolive::chat::service::edge;
namespace data = dwango::nicolive::chat::data;

// A comment with the given meta id (none when empty); `userId` is the numeric id.
edge::ChunkedMessage chatMessage(const std::string &metaId, int32_t no, const std::string &content,
                                 std::optional<int64_t> rawUserId = 1001);
// A message carrying `nicoliveMessage` as payload.
edge::ChunkedMessage wrap(const std::string &metaId, const data::NicoliveMessage &nicoliveMessage);
// The program-ended state.
edge::ChunkedMessage endedState(const std::string &metaId = {});
// A state carrying a marquee whose operator comment says `text`.
edge::ChunkedMessage marqueeState(const std::string &metaId, const std::string &text);
edge::ChunkedMessage signalMessage();
// `message` with the server's time of the message set to `seconds`.
edge::ChunkedMessage atServerTime(edge::ChunkedMessage message, int64_t seconds);

// `count` comments as the service sends them, numbered from `firstNo`: short
// to medium texts, mostly Japanese, hashed or numeric authors, every message
// with its id and server time. The same every time.
std::vector<edge::ChunkedMessage> realisticComments(int count, int firstNo = 1);

edge::ChunkedEntry segmentEntry(const QString &uri);
edge::ChunkedEntry previousEntry(const QString &uri);
edge::ChunkedEntry backwardEntry();
edge::ChunkedEntry nextEntry(int64_t at);

// One record with its varint length prefix.
QByteArray frame(const google::protobuf::MessageLite &record);

template <typename Record>
QByteArray frames(const std::vector<Record> &records)
{
    QByteArray body;
    for (const auto &record : records)
        body += frame(record);
    return body;
}

} // namespace NdgrFixtures
