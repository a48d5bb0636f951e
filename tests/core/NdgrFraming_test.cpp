/*
 * Exercises the decoding of length-prefixed protobuf streams from the bottom up: single varints,
 * then the split of raw bytes into frames, then the parsing of frames into messages. The splitter
 * and the decoder take an optional tail left from the previous piece plus the new bytes, and hand
 * back complete items, a new tail and an optional error. A caller must pass that tail into the
 * next call, and the later tests do this by hand or in a loop. Tables drive the two lower levels,
 * while the last test compares many random cuttings of one stream with the uncut message list. The
 * fixture shares the global logger with the code under test, so it silences it around each test.
 */
#include "LogCapture.h"
#include "Managers/NicoManager/NdgrFraming.h"
#include "ProtoWire.h"

#include <gtest/gtest.h>
#include <random>

namespace {

using namespace NdgrFraming;
using ProtoWire::frame;
using ProtoWire::varint;
using Entry = Dwango_Nicolive_Chat_Service_Edge_ChunkedEntry;
using Message = Dwango_Nicolive_Chat_Service_Edge_ChunkedMessage;
using Level = Logger::Level;

// The letters depend on position, so a chunk that starts a few bytes off or has lost a byte
// compares unequal to the expected one. A constant fill would hide such a shift.
QByteArray body(qsizetype size)
{
    // The buffer starts with unspecified contents, so the loop has to write every index before the
    // bytes are read.
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char('a' + i % 26);
    return bytes;
}

// Puts the byte before the count, the reverse of the QByteArray constructor, so the tables read as
// "0xff, nine times".
QByteArray repeated(char byte, int count)
{
    return QByteArray(count, byte);
}

// Framing logs every split at debug level; only the tests that check the lines
// let them through.
class NdgrFramingTest : public ::testing::Test
{
protected:
    void SetUp() override { silenceLog(); }
    // Runs after the test body's locals are destroyed, so the shared logger is left quiet for
    // whatever runs next, whatever a test did to it.
    void TearDown() override { silenceLog(); }

    static void silenceLog()
    {
        Logger::Setup quiet;
        quiet.threshold = Logger::Level::off;
        appLog().setup(quiet);
    }
};

struct VarintCase {
    const char *name;
    QByteArray data;
    // Where decoding starts within data; an offset equal to the size is a valid input and reports
    // noBytesAvailable.
    qsizetype offset;
    qint64 value;
    // Bytes consumed counted from offset, not the end position: "05 ac 02" read from offset 1
    // gives 2.
    int length;
    // Empty means success. When it is set, value and length are placeholders that the loop does
    // not compare.
    std::optional<DecodeVarintError> error;
};

TEST_F(NdgrFramingTest, DecodesVarints)
{
    constexpr qint64 int64Max = std::numeric_limits<qint64>::max();
    // Each byte carries seven bits, lowest group first: ac 02 is 44 + 2 * 128 = 300. Nine bytes
    // fill the 63 bits of a positive qint64, so a tenth byte is accepted only if it adds nothing.
    // Nine continuation bytes may still be completed and count as truncated, while ten are
    // malformed whatever follows. Literals containing a zero byte need _qba, because conversion
    // from a plain C string stops at the first zero.
    const std::vector<VarintCase> cases = {
        {"zero", "\x00"_qba, 0, 0, 1, {}},
        {"one byte", "\x7f", 0, 127, 1, {}},
        {"two bytes", "\x80\x01", 0, 128, 2, {}},
        {"three hundred", "\xac\x02", 0, 300, 2, {}},
        {"from an offset", "\x05\xac\x02", 1, 300, 2, {}},
        {"non-minimal form", "\x80\x80\x00"_qba, 0, 0, 3, {}},
        {"largest signed value", repeated('\xff', 8) + "\x7f", 0, int64Max, 9, {}},
        {"ten bytes, tenth without high bits", repeated('\xff', 9) + "\x00"_qba, 0, int64Max, 10, {}},
        {"ten bytes past the signed range", repeated('\xff', 9) + "\x01", 0, 0, 0, DecodeVarintError::malformedProtobuf},
        {"exactly two to the 63", repeated('\x80', 9) + "\x01", 0, 0, 0, DecodeVarintError::malformedProtobuf},
        {"ten continuation bytes", repeated('\x80', 10) + "\x01", 0, 0, 0, DecodeVarintError::malformedProtobuf},
        {"nine continuation bytes then the end", repeated('\x80', 9), 0, 0, 0, DecodeVarintError::truncated},
        {"one continuation byte then the end", "\x96", 0, 0, 0, DecodeVarintError::truncated},
        {"empty data", {}, 0, 0, 0, DecodeVarintError::noBytesAvailable},
        {"offset at the end", "\x05", 1, 0, 0, DecodeVarintError::noBytesAvailable},
    };
    for (const VarintCase &c : cases) {
        SCOPED_TRACE(c.name);
        const DecodedVarint decoded = decodeVarint(c.data, c.offset);
        EXPECT_EQ(decoded.error, c.error);
        if (!c.error) {
            EXPECT_EQ(decoded.value, c.value);
            EXPECT_EQ(decoded.length, c.length);
        }
    }
}

struct SplitCase {
    const char *name;
    // Tail carried from an earlier piece; empty when there is none.
    std::optional<QByteArray> unread;
    QByteArray data;
    // An empty list means no frame was completed, whereas a list holding one empty array means a
    // frame of length zero was.
    QList<QByteArray> chunks;
    // Bytes to carry into the next call. It stays empty when the data ends on a frame boundary and
    // also when an error ends the split.
    std::optional<QByteArray> truncated;
    std::optional<FramingError> error;
    std::vector<std::pair<Level, QString>> lines; // before the closing debug line
};

TEST_F(NdgrFramingTest, SplitsPiecesIntoFramesAndTail)
{
    // One prefix byte and 20 of the 40 body bytes.
    const QByteArray half = frame(body(40)).left(21);
    // The oversized body is present in full, so the case can fail only on the announced length and
    // not for lack of data.
    const QByteArray tooLong = varint(maximumFrameLength + 1) + body(maximumFrameLength + 1);
    // Errors keep the frames before the bad prefix and drop everything after it, so "b" never
    // appears in those rows. A tail cut inside a prefix logs a warning and a debug line, but one
    // cut inside a body logs neither. The carried 96 followed by 01 shows why a partial prefix
    // must be kept: together they give 22 + 128 = 150, the length of the body that follows.
    const std::vector<SplitCase> cases = {
        {"no tail and no data", {}, {}, {}, {}, {}, {}},
        {"exactly one frame", {}, frame("abc"), {"abc"}, {}, {}, {}},
        {"a frame of length zero", {}, "\x00"_qba, {QByteArray()}, {}, {}, {}},
        {"the largest frame", {}, frame(body(maximumFrameLength)), {body(maximumFrameLength)}, {}, {}, {}},
        {"a frame one byte over the limit, earlier frames kept", {}, frame("a") + tooLong + frame("b"), {"a"}, {},
         FramingError::frameTooLarge, {{Level::error, "varint value too large (102401), drop."}}},
        {"data ending inside a length prefix", {}, "\x96", {}, "\x96", {},
         {{Level::warning, "detected truncated data, reuse."}, {Level::debug, "reuse next decode: 1 bytes"}}},
        {"a carried prefix completed by the next piece", "\x96", "\x01" + body(150), {body(150)}, {}, {}, {}},
        {"data ending inside a body", {}, frame(body(10)).left(5), {}, frame(body(10)).left(5), {}, {}},
        {"a carried body completed by the next piece", frame(body(10)).left(5), frame(body(10)).mid(5), {body(10)}, {}, {}, {}},
        {"a carried tail that holds a whole frame before the next", frame("a") + frame(body(10)).left(5),
         frame(body(10)).mid(5) + frame("b"), {"a", body(10), "b"}, {}, {}, {}},
        {"a carried frame completed by a piece that ends inside the next", frame(body(10)).left(5),
         frame(body(10)).mid(5) + frame("b").left(1), {body(10)}, frame("b").left(1), {}, {}},
        {"three frames and half a fourth", {}, frame("one") + frame("") + frame("three") + half,
         {"one", "", "three"}, half, {}, {}},
        {"ten continuation bytes in a prefix", {}, frame("a") + repeated('\x80', 10) + frame("b"), {"a"}, {},
         FramingError::malformedLengthPrefix, {{Level::error, "detected malformed data, skip"}}},
        {"a prefix past the signed range", {}, frame("a") + repeated('\xff', 9) + "\x01", {"a"}, {},
         FramingError::malformedLengthPrefix, {{Level::error, "detected malformed data, skip"}}},
        {"a two-byte prefix", {}, "\xac\x02" + body(300), {body(300)}, {}, {}, {}},
    };
    for (const SplitCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Created anew for each case, so the records checked below come from this one split.
        LogCapture log;
        const SplitLengthDelimitedDataResult result = splitLengthDelimitedData(c.unread, c.data);
        EXPECT_EQ(result.chunks, c.chunks);
        EXPECT_EQ(result.truncated, c.truncated);
        EXPECT_EQ(result.error, c.error);

        const std::vector<Logger::Record> records = log.records();
        // Has to be fatal: the loop indexes records by the expected count and back() needs at
        // least one entry. The extra one is the closing "split result" line, which is expected
        // even after an error.
        ASSERT_EQ(records.size(), c.lines.size() + 1);
        for (size_t i = 0; i < c.lines.size(); ++i) {
            EXPECT_EQ(records[i].level, c.lines[i].first);
            EXPECT_EQ(records[i].message, c.lines[i].second);
        }
        EXPECT_EQ(records.back().level, Level::debug);
        EXPECT_TRUE(records.back().message.startsWith(QStringLiteral("split result: "))) << records.back().message.toStdString();
    }
}

Message chatMessage(const std::string &id, const std::string &content)
{
    Message message;
    message.mutable_meta()->set_id(id);
    message.mutable_message()->mutable_chat()->set_content(content);
    return message;
}

TEST_F(NdgrFramingTest, DecodesFramesAndSkipsOnlyTheInvalidOne)
{
    const Message first = chatMessage("1", "first");
    const Message third = chatMessage("3", "third");
    // The second frame has a valid length of 3, but its payload is an unfinished field tag and
    // cannot be parsed. The lone zero byte after it is a complete frame with an empty payload,
    // which parses to a default message.
    const QByteArray data = frame(first) + frame("\xff\xff\xff") + "\x00"_qba + frame(third);

    const DecodedFrames<Message> decoded = decodeLengthDelimitedData<Message>({}, data);
    // Four frames give three records. The bad payload leaves no placeholder and sets no error,
    // because its length still shows where the next frame starts.
    ASSERT_EQ(decoded.records.size(), 3u);
    EXPECT_EQ(decoded.records[0].meta().id(), "1");
    EXPECT_FALSE(decoded.records[1].has_meta());
    EXPECT_EQ(decoded.records[1].payload_case(), Message::PAYLOAD_NOT_SET);
    EXPECT_EQ(decoded.records[2].meta().id(), "3");
    EXPECT_FALSE(decoded.truncated);
    EXPECT_FALSE(decoded.error);

    Entry next;
    next.mutable_next()->set_at(1700000000);
    const QByteArray entryFrame = frame(next);
    // The extra byte is a whole length prefix with no body behind it, and it must come back as the
    // tail even though the prefix itself can be read.
    const DecodedFrames<Entry> entries = decodeLengthDelimitedData<Entry>({}, entryFrame + entryFrame.left(1));
    ASSERT_EQ(entries.records.size(), 1u);
    EXPECT_EQ(entries.records[0].next().at(), 1700000000);
    EXPECT_EQ(entries.truncated, entryFrame.left(1));
}

TEST_F(NdgrFramingTest, ReportsAnUnframableBodyToTheCaller)
{
    // After a broken prefix nothing marks where the next frame begins, so the
    // split ends with an error instead of reading on from the next piece.
    const QByteArray broken = frame(chatMessage("1", "kept")) + repeated('\x80', 10);
    // Ten continuation bytes are needed here; with nine the prefix would count as truncated and be
    // carried over instead of reported.
    const DecodedFrames<Message> decoded = decodeLengthDelimitedData<Message>({}, broken);
    ASSERT_EQ(decoded.records.size(), 1u);
    EXPECT_EQ(decoded.error, FramingError::malformedLengthPrefix);
    EXPECT_FALSE(decoded.truncated);
}

TEST_F(NdgrFramingTest, ALargeFrameSpanningTwoPiecesIsCarriedWhole)
{
    // The 64 bytes held back leave room for the id, the field tags and the nested lengths, so the
    // serialized message stays within the frame limit.
    const Message large = chatMessage("big", std::string(size_t(maximumFrameLength - 64), 'x'));
    const QByteArray data = frame(large);
    ASSERT_LE(data.size(), maximumFrameLength + maximumVarintLength);

    // Holding back just the last byte makes the tail as long as this frame allows, close to the
    // limit a reader has to keep.
    const auto first = decodeLengthDelimitedData<Message>({}, data.left(data.size() - 1));
    EXPECT_TRUE(first.records.empty());
    ASSERT_TRUE(first.truncated);
    EXPECT_LE(first.truncated->size(), maximumUnreadLength);
    EXPECT_GT(first.truncated->size(), 10240);

    const auto second = decodeLengthDelimitedData<Message>(first.truncated, data.right(1));
    ASSERT_EQ(second.records.size(), 1u);
    EXPECT_EQ(second.records[0].message().chat().content().size(), size_t(maximumFrameLength - 64));
    EXPECT_FALSE(second.truncated);
}

// A body of assorted messages: chats of many sizes, states, signals and empty
// records, so cuts fall inside prefixes, bodies and between frames.
std::vector<Message> assortedMessages(std::mt19937 &random, int count)
{
    std::vector<Message> messages;
    std::uniform_int_distribution<int> kind(0, 9);
    std::uniform_int_distribution<int> size(0, 300);
    for (int i = 0; i < count; ++i) {
        Message message;
        // Kinds 0 to 3 come up about once in ten each and the default about six times in ten.
        // Contents run up to 300 bytes, or 3000 for kind 3, which gives length prefixes of one and
        // of two bytes.
        switch (kind(random)) {
        case 0: break; // an empty record: a frame of length 0
        case 1: message.set_signal(Message::Flushed); break;
        case 2: message.mutable_state()->mutable_program_status()->set_state(Dwango_Nicolive_Chat_Data_ProgramStatus::Ended); break;
        case 3: message = chatMessage(std::to_string(i), std::string(size_t(size(random)) * 10, 'w')); break;
        default: message = chatMessage(std::to_string(i), std::string(size_t(size(random)), 'c')); break;
        }
        messages.push_back(message);
    }
    return messages;
}

// Generated messages have no operator==, so records are compared through their serialized bytes.
std::vector<std::string> wireForms(const std::vector<Message> &messages)
{
    std::vector<std::string> forms;
    for (const Message &message : messages)
        forms.push_back(message.SerializeAsString());
    return forms;
}

// Feeds `body` cut at `cuts` (ascending offsets) through the decoder, carrying
// the tail from piece to piece as a reader does.
std::vector<std::string> decodeInPieces(const QByteArray &body, const std::vector<qsizetype> &cuts)
{
    std::vector<Message> records;
    std::optional<QByteArray> tail;
    qsizetype start = 0;
    std::vector<qsizetype> ends = cuts;
    // The end of the body closes the last piece, so n cuts make n + 1 pieces. No cuts at all would
    // mean one piece.
    ends.push_back(body.size());
    for (const qsizetype end : ends) {
        // Equal neighbouring cuts, or a cut at either end, produce an empty piece, and the tail
        // has to survive it unchanged.
        auto decoded = decodeLengthDelimitedData<Message>(tail, body.mid(start, end - start));
        EXPECT_FALSE(decoded.error);
        std::move(decoded.records.begin(), decoded.records.end(), std::back_inserter(records));
        // Replaces the tail instead of appending to it, since the returned one already includes
        // the bytes carried in. A frame spread over several pieces grows this way until it is
        // complete.
        tail = decoded.truncated;
        start = end;
    }
    // The body ends on a frame boundary, so a leftover tail would mean lost or misread bytes.
    EXPECT_FALSE(tail);
    return wireForms(records);
}

TEST_F(NdgrFramingTest, AnyCutOfABodyYieldsTheSameRecordsInOrder)
{
    // A fixed seed makes a failing round repeatable.
    std::mt19937 random(20240601);
    const std::vector<Message> messages = assortedMessages(random, 40);
    QByteArray body;
    for (const Message &message : messages)
        body += frame(message);
    const std::vector<std::string> expected = wireForms(messages);

    // Both ends are included, so the first or the last piece is empty once each. Every other
    // offset is tried too, which covers each position inside every prefix and body.
    for (qsizetype cut = 0; cut <= body.size(); ++cut) {
        SCOPED_TRACE(cut);
        ASSERT_EQ(decodeInPieces(body, {cut}), expected);
    }
    std::uniform_int_distribution<qsizetype> offset(0, body.size());
    std::uniform_int_distribution<int> cutCount(2, 60);
    for (int round = 0; round < 200; ++round) {
        // Sets the number of cuts, 2 to 60; the offsets are filled in below and may repeat.
        std::vector<qsizetype> cuts(size_t(cutCount(random)));
        for (qsizetype &cut : cuts)
            cut = offset(random);
        // decodeInPieces takes each piece from the previous cut up to the next, so the offsets
        // must ascend.
        std::sort(cuts.begin(), cuts.end());
        ASSERT_EQ(decodeInPieces(body, cuts), expected) << "round " << round;
    }
}

} // namespace
