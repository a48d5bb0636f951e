// Feeds arbitrary bytes through the stream body framing and record decoding,
// whole and cut into pieces, and checks that both ways agree.

#include "FuzzSupport.h"
#include "Managers/NicoManager/NdgrFraming.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace NdgrFraming;
using FuzzSupport::require;

template <typename Record>
std::vector<std::string> wireForms(const std::vector<Record> &records)
{
    std::vector<std::string> forms;
    forms.reserve(records.size());
    for (const Record &record : records)
        forms.push_back(record.SerializeAsString());
    return forms;
}

template <typename Record>
void checkBody(const QByteArray &body, const QByteArray &cutPlan)
{
    const SplitLengthDelimitedDataResult split = splitLengthDelimitedData(std::nullopt, body);
    const DecodedFrames<Record> whole = decodeLengthDelimitedData<Record>(std::nullopt, body);
    require(whole.records.size() <= size_t(split.chunks.size()), "more records than frames");
    require(whole.error == split.error && whole.truncated == split.truncated, "decoding and splitting disagree");
    require(!whole.truncated || whole.truncated->size() <= maximumUnreadLength, "unread tail over its limit");

    // The same bytes cut where the plan says, the tail carried between pieces.
    std::vector<Record> records;
    std::optional<QByteArray> tail;
    std::optional<FramingError> error;
    qsizetype start = 0;
    for (qsizetype i = 0; start < body.size() && !error; ++i) {
        const qsizetype length = cutPlan.isEmpty() ? body.size() : 1 + quint8(cutPlan[i % cutPlan.size()]) * 4;
        auto piece = decodeLengthDelimitedData<Record>(tail, body.mid(start, length));
        for (Record &record : piece.records)
            records.push_back(std::move(record));
        tail = piece.truncated;
        error = piece.error;
        start += length;
    }
    require(error == whole.error, "pieces end in another error than the whole body");
    require(wireForms(records) == wireForms(whole.records), "pieces decode other records than the whole body");
    if (!error)
        require(tail == whole.truncated, "pieces leave another tail than the whole body");
}

} // namespace

// Input: one byte choosing the record type and the length of the cut plan,
// the cut plan (each byte one piece length), then the body.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzSupport::prepare();
    if (size == 0)
        return 0;
    const quint8 control = data[0];
    const size_t planLength = std::min<size_t>(control >> 1, size - 1);
    const QByteArray cutPlan(reinterpret_cast<const char *>(data + 1), qsizetype(planLength));
    const QByteArray body(reinterpret_cast<const char *>(data + 1 + planLength), qsizetype(size - 1 - planLength));
    if (control & 1)
        checkBody<Dwango_Nicolive_Chat_Service_Edge_ChunkedEntry>(body, cutPlan);
    else
        checkBody<Dwango_Nicolive_Chat_Service_Edge_ChunkedMessage>(body, cutPlan);
    return 0;
}
