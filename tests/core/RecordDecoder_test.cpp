/*
 * Feeds encoded and hand-built protobuf bytes to RecordDecoder and checks which record comes out,
 * or that none does. Small builders wrap a payload in the outer message and return its bytes;
 * joining two such buffers makes the decoder merge them into one record, which is how the oneof,
 * repeated-field and presence rules are probed. Raw field builders supply unknown fields, explicit
 * zero values and damaged framing. The remaining tests cover record equality, the nesting limit
 * and the logging of rejected text.
 */
#include "LogCapture.h"
#include "ProtoWire.h"
#include "Records/RecordDecoder.h"
#include "Records/RecordEquality.h"

#include <QTemporaryFile>
#include <google/protobuf/unknown_field_set.h>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using namespace ProtoWire;
using Entry = Dwango_Nicolive_Chat_Service_Edge_ChunkedEntry;
using Message = Dwango_Nicolive_Chat_Service_Edge_ChunkedMessage;
using NicoliveMessage = Dwango_Nicolive_Chat_Data_NicoliveMessage;
using NicoliveState = Dwango_Nicolive_Chat_Data_NicoliveState;
using Modifier = Dwango_Nicolive_Chat_Data_Chat::Modifier;

// Wraps the payload in the outer message, the type the decoder is asked for. Two results can be
// joined with + because protobuf parses concatenated encodings as one merged record.
QByteArray carrying(const NicoliveMessage &payload)
{
    Message message;
    *message.mutable_message() = payload;
    return encoded(message);
}

QByteArray carrying(const NicoliveState &state)
{
    Message message;
    *message.mutable_state() = state;
    return encoded(message);
}

// An empty content is left out of the encoding, since a plain proto3 string at its default value
// is not written. chat("", 2) therefore sends just the number.
QByteArray chat(const char *content, int no)
{
    NicoliveMessage payload;
    payload.mutable_chat()->set_content(content);
    payload.mutable_chat()->set_no(no);
    return carrying(payload);
}

QByteArray overflowedChat(const char *content)
{
    NicoliveMessage payload;
    payload.mutable_overflowed_chat()->set_content(content);
    return carrying(payload);
}

// Creates the whole path down to the modifier before calling fill, so two joined results merge
// level by level and meet inside the same modifier.
QByteArray chatModifier(const std::function<void(Modifier &)> &fill)
{
    NicoliveMessage payload;
    fill(*payload.mutable_chat()->mutable_modifier());
    return carrying(payload);
}

QByteArray moveOrder(const std::function<void(Dwango_Nicolive_Chat_Data_MoveOrder &)> &fill)
{
    NicoliveState state;
    fill(*state.mutable_move_order());
    return carrying(state);
}

QByteArray state(const std::function<void(NicoliveState &)> &fill)
{
    NicoliveState state;
    fill(state);
    return carrying(state);
}

// Field 4 of the outer message holds the state. The body is inserted as raw bytes, so a test can
// send explicit zeros or fields outside the schema; an empty body still yields a sub-record that
// is present.
QByteArray nestedInState(int stateField, const QByteArray &body)
{
    return lengthDelimitedField(4, lengthDelimitedField(stateField, body));
}

// The same for field 2 of the outer message, which holds the message payload.
QByteArray nestedInMessage(int dataField, const QByteArray &body)
{
    return lengthDelimitedField(2, lengthDelimitedField(dataField, body));
}

// Gives expected bytes the same type as unknownFields() returns; the length is carried over, so
// zero bytes survive.
std::string bytes(const QByteArray &array)
{
    return array.toStdString();
}

// The unknown fields of a record in wire form. The runtime keeps them parsed,
// in arrival order, and writes them back in canonical form.
std::string unknownFields(const google::protobuf::Message &record)
{
    std::string wire;
    // Unknown fields have no generated accessor per field, so they are reached through reflection,
    // which also lets this work for nested records of different types.
    record.GetReflection()->GetUnknownFields(record).SerializeToString(&wire);
    return wire;
}

// One input with its expectations. The check runs after decoding has succeeded, so it can
// concentrate on the content.
struct DecodeCase {
    const char *name;
    QByteArray bytes;
    std::function<void(const Message &)> check;
};

TEST(RecordDecoderTest, ConventionsOfDecoding)
{
    // The outer message has no field 3 or 99, so both are unknown there. They differ in wire type
    // and are later sent as 99 before 3, so sorting by number would be noticed.
    const QByteArray unknown3 = varintField(3, 150);
    const QByteArray unknown99 = lengthDelimitedField(99, "xy");
    const std::vector<DecodeCase> cases = {
        {"an empty buffer is the default record", {},
         [](const Message &m) {
             // Zero bytes are a valid encoding, so the result is a record with nothing set and not
             // a failure.
             EXPECT_FALSE(m.has_meta());
             EXPECT_EQ(m.payload_case(), Message::PAYLOAD_NOT_SET);
             EXPECT_TRUE(unknownFields(m).empty());
         }},
        {"the later oneof member replaces the earlier", chat("first", 1) + overflowedChat("second"),
         [](const Message &m) {
             ASSERT_EQ(m.message().data_case(), NicoliveMessage::kOverflowedChat);
             EXPECT_EQ(m.message().overflowed_chat().content(), "second");
         }},
        {"a chat after an overflowed chat is a chat", overflowedChat("first") + chat("second", 2),
         [](const Message &m) {
             // The reverse of the case before: the position on the wire decides which member
             // survives, not the field number.
             ASSERT_EQ(m.message().data_case(), NicoliveMessage::kChat);
             EXPECT_EQ(m.message().chat().content(), "second");
         }},
        {"the same oneof member merges, later fields winning", chat("kept", 1) + chat("", 2),
         [](const Message &m) {
             ASSERT_EQ(m.message().data_case(), NicoliveMessage::kChat);
             // The second chat carries no content on the wire, so the merge leaves the first one's
             // text alone and overwrites the number.
             EXPECT_EQ(m.message().chat().content(), "kept");
             EXPECT_EQ(m.message().chat().no(), 2);
         }},
        {"a full colour replaces a named colour",
         chatModifier([](Modifier &m) { m.set_named_color(Modifier::red); })
             + chatModifier([](Modifier &m) { m.mutable_full_color()->set_g(7); }),
         [](const Message &m) {
             const Modifier &modifier = m.message().chat().modifier();
             // Both chats merge into one modifier, and the oneof inside it then keeps the colour
             // that arrived last.
             ASSERT_EQ(modifier.color_case(), Modifier::kFullColor);
             EXPECT_EQ(modifier.full_color().g(), 7);
         }},
        {"a redirect replaces a jump, two jumps merge",
         moveOrder([](auto &o) { o.mutable_jump()->set_content("lv1"); })
             + moveOrder([](auto &o) { o.mutable_redirect()->set_uri("https://a"); })
             + moveOrder([](auto &o) { o.mutable_jump()->set_content("lv2"); o.mutable_jump()->set_message("m"); })
             + moveOrder([](auto &o) { o.mutable_jump()->set_content("lv3"); }),
         [](const Message &m) {
             const auto &order = m.state().move_order();
             ASSERT_EQ(order.to_case(), Dwango_Nicolive_Chat_Data_MoveOrder::kJump);
             // The redirect discards the jump to lv1. The lv2 jump then starts afresh with message
             // "m", and the lv3 jump merges into it, replacing the content and leaving the
             // message.
             EXPECT_EQ(order.jump().content(), "lv3");
             EXPECT_EQ(order.jump().message(), "m");
         }},
        {"repeated message fields extend in wire order across merged occurrences",
         state([](NicoliveState &s) { s.mutable_enquete()->add_choices()->set_description("a"); s.mutable_enquete()->set_question("q"); })
             + state([](NicoliveState &s) { s.mutable_enquete()->add_choices()->set_description("b"); s.mutable_enquete()->add_choices()->set_description("a"); }),
         [](const Message &m) {
             const auto &enquete = m.state().enquete();
             EXPECT_EQ(enquete.question(), "q");
             // One choice from the first occurrence and two from the second are appended as a, b,
             // a. The duplicate stays, and the question sent just once survives the merge.
             ASSERT_EQ(enquete.choices_size(), 3);
             EXPECT_EQ(enquete.choices(0).description(), "a");
             EXPECT_EQ(enquete.choices(1).description(), "b");
             EXPECT_EQ(enquete.choices(2).description(), "a");
         }},
        {"a plain scalar keeps its last value",
         lengthDelimitedField(1, lengthDelimitedField(1, "old")) + lengthDelimitedField(1, lengthDelimitedField(1, "new")),
         [](const Message &m) { EXPECT_EQ(m.meta().id(), "new"); }},
        {"optional scalars sent as zero or empty are present",
         nestedInMessage(1, varintField(5, 0) + lengthDelimitedField(2, {})),
         [](const Message &m) {
             const auto &chat = m.message().chat();
             // These scalars track presence, so a received zero or empty string differs from a
             // field that was not sent, as the hashed id shows.
             EXPECT_TRUE(chat.has_raw_user_id());
             EXPECT_EQ(chat.raw_user_id(), 0);
             EXPECT_TRUE(chat.has_name());
             EXPECT_FALSE(chat.has_hashed_user_id());
         }},
        {"an optional enumeration sent as its zero value is present",
         nestedInMessage(19, varintField(4, 0)),
         [](const Message &m) {
             // USER is the zero value, so the value alone could not tell a sent type from a
             // missing one.
             EXPECT_TRUE(m.message().ssng_updated().has_type());
             EXPECT_EQ(m.message().ssng_updated().type(), Dwango_Nicolive_Chat_Data_Atoms_SSNGUpdated::USER);
             EXPECT_FALSE(m.message().ssng_updated().has_source());
         }},
        {"a later payload member replaces a message",
         nestedInMessage(1, varintField(5, 0)) + nestedInState(1, varintField(1, 0)),
         [](const Message &m) {
             // The outer payload is itself a oneof, so the state removes the earlier message
             // entirely. Viewers was sent as 0 and is present; comments was not sent.
             ASSERT_EQ(m.payload_case(), Message::kState);
             EXPECT_TRUE(m.state().statistics().has_viewers());
             EXPECT_FALSE(m.state().statistics().has_comments());
         }},
        {"an empty sub-record is present",
         nestedInState(4, lengthDelimitedField(1, lengthDelimitedField(1, {}))),
         [](const Message &m) {
             // Four nested lengths, the innermost zero. Each level counts as present because its
             // tag arrived, even though the operator comment holds no data.
             ASSERT_TRUE(m.state().has_marquee());
             ASSERT_TRUE(m.state().marquee().has_display());
             EXPECT_TRUE(m.state().marquee().display().has_operator_comment());
             EXPECT_EQ(m.state().marquee().display().operator_comment().content(), "");
             EXPECT_FALSE(m.state().has_program_status());
         }},
        {"unknown fields are kept with their tags in arrival order", unknown99 + unknown3 + chat("c", 1),
         [&](const Message &m) {
             // Comparing whole encodings checks tags, values and order together; the known chat
             // that follows is still parsed normally.
             EXPECT_EQ(unknownFields(m), bytes(unknown99 + unknown3));
             EXPECT_EQ(m.message().chat().content(), "c");
         }},
        {"nested records keep their own unknown fields",
         nestedInMessage(13, unknown3) + lengthDelimitedField(2, unknown99)
             + nestedInState(1, {}) + lengthDelimitedField(4, varintField(8, 1)),
         [&](const Message &m) {
             // The first two buffers put unknown fields inside the message payload, which the
             // state then replaces, so they vanish with it. Field 8 belongs to the state's own
             // unknown set and does not rise to the outer record.
             EXPECT_TRUE(unknownFields(m).empty());
             EXPECT_EQ(unknownFields(m.state()), bytes(varintField(8, 1)));
             EXPECT_TRUE(m.state().has_statistics());
         }},
        {"enumeration numbers outside the schema are kept",
         varintField(5, 7),
         [](const Message &m) {
             // Proto3 enumerations are open: 7 is stored in the field itself and selects the
             // signal member, so code that switches on the signal must expect unlisted numbers.
             ASSERT_EQ(m.payload_case(), Message::kSignal);
             EXPECT_EQ(int(m.signal()), 7);
             EXPECT_NE(m.signal(), Message::Flushed);
         }},
        {"unknown numbers in nested and packed enumerations",
         nestedInState(9, varintField(1, 2)) + nestedInState(2, varintField(3, quint64(-1)))
             + nestedInState(10, lengthDelimitedField(2, varint(5) + varint(1) + varint(quint64(-3)))),
         [](const Message &m) {
             EXPECT_EQ(int(m.state().program_status().state()), 2);
             EXPECT_NE(m.state().program_status().state(), Dwango_Nicolive_Chat_Data_ProgramStatus::Ended);
             // Negative enumeration values travel as 64-bit varints: quint64(-1) fills ten bytes
             // and is narrowed back to -1.
             EXPECT_EQ(int(m.state().enquete().status()), -1);
             const auto &items = m.state().moderation_announcement().guidelineitems();
             // In the packed list, numbers outside the schema stay in their places between known
             // ones instead of moving to the unknown fields.
             EXPECT_EQ(std::vector<int>(items.begin(), items.end()), (std::vector<int>{5, 1, -3}));
         }},
        {"a negative ten-byte varint reads back negative",
         nestedInMessage(8, varintField(4, quint64(-42))),
         [](const Message &m) { EXPECT_EQ(m.message().gift().point(), -42); }},
    };
    for (const DecodeCase &c : cases) {
        // Names the case in failure output, since the assertions in the loop and lambdas share
        // their line numbers across cases.
        SCOPED_TRACE(c.name);
        const std::optional<Message> decoded = RecordDecoder::decode<Message>(c.bytes);
        ASSERT_TRUE(decoded.has_value());
        c.check(*decoded);
    }
    // Unset sub-records are read through shared default instances, so this confirms that none of
    // the decoding above altered the outer message's one.
    EXPECT_FALSE(Message::default_instance().has_meta());
    EXPECT_TRUE(unknownFields(Message::default_instance()).empty());
}

TEST(RecordDecoderTest, EntriesFollowTheOneofRules)
{
    Entry first;
    first.mutable_segment()->set_uri("https://host/first");
    first.mutable_segment()->mutable_from()->set_seconds(100);
    first.mutable_segment()->mutable_until()->set_seconds(116);
    Entry second;
    second.mutable_segment()->set_uri("https://host/second");
    Entry next;
    next.mutable_next()->set_at(1700000000);

    // Both buffers select the segment, so they merge: the later uri wins, and the times 100 and
    // 116 remain because the second segment sends none.
    const auto merged = RecordDecoder::decode<Entry>(encoded(first) + encoded(second));
    ASSERT_TRUE(merged);
    ASSERT_EQ(merged->entry_case(), Entry::kSegment);
    EXPECT_EQ(merged->segment().uri(), "https://host/second");
    EXPECT_EQ(merged->segment().from().seconds(), 100);
    EXPECT_EQ(merged->segment().until().seconds(), 116);

    // Here the member changes, so the segment and its times are dropped instead of merged.
    const auto replaced = RecordDecoder::decode<Entry>(encoded(first) + encoded(next));
    ASSERT_TRUE(replaced);
    ASSERT_EQ(replaced->entry_case(), Entry::kNext);
    EXPECT_EQ(replaced->next().at(), 1700000000);

    // An empty body for field 4 still selects next; the missing time reads as 0.
    const auto atAbsent = RecordDecoder::decode<Entry>(lengthDelimitedField(4, {}));
    ASSERT_TRUE(atAbsent);
    EXPECT_EQ(atAbsent->entry_case(), Entry::kNext);
    EXPECT_EQ(atAbsent->next().at(), 0);
}

TEST(RecordDecoderTest, EqualityComparesPresenceOneofsAndUnknownBytesInOrder)
{
    const QByteArray a = varintField(3, 1);
    const QByteArray b = lengthDelimitedField(21, "z");
    // Dereferences the result at once, so it must be given buffers that decode.
    const auto decode = [](const QByteArray &bytes) { return *RecordDecoder::decode<Message>(bytes); };

    EXPECT_TRUE(recordsEqual(decode(a + b), decode(a + b)));
    // The same two unknown fields in another order make the records unequal, although neither
    // order affects a known field.
    EXPECT_FALSE(recordsEqual(decode(a + b), decode(b + a)));
    EXPECT_FALSE(recordsEqual(decode(a), decode({})));
    // An absent meta reads as an empty id, yet differs from a present empty one.
    EXPECT_EQ(decode({}).meta().id(), "");
    EXPECT_FALSE(recordsEqual(decode({}), decode(lengthDelimitedField(1, {}))));
    // A raw user id sent as 0 against one not sent: the values read alike, but their presence
    // differs.
    EXPECT_FALSE(recordsEqual(decode(nestedInMessage(1, varintField(5, 0))), decode(nestedInMessage(1, {}))));
    EXPECT_TRUE(recordsEqual(decode(varintField(5, 7)), decode(varintField(5, 7))));
    EXPECT_FALSE(recordsEqual(decode(varintField(5, 7)), decode(varintField(5, 0))));
    // Identical empty bodies under fields 1 and 20 are not equal, so the field that carries the
    // body counts too.
    EXPECT_FALSE(recordsEqual(decode(nestedInMessage(1, {})), decode(nestedInMessage(20, {}))));
    // Both records are empty, yet their types differ, and that alone makes them unequal.
    EXPECT_FALSE(recordsEqual(Entry(), Message()));
}

// Unknown groups are the one construct of the wire format that nests without a
// schema, so they are how a hostile body would try to exhaust the stack.
QByteArray nestedGroups(int depth)
{
    // All the start tags come first, then as many end tags: depth 2 gives start, start, end, end.
    // The result is balanced, so a refusal is due to depth and not to a missing end.
    QByteArray bytes;
    for (int i = 0; i < depth; ++i)
        bytes += tag(3, startGroupType);
    for (int i = 0; i < depth; ++i)
        bytes += tag(3, endGroupType);
    return bytes;
}

TEST(RecordDecoderTest, NestingIsLimitedToOneHundredLevels)
{
    // The limit is inclusive: exactly recursionLimit levels decode and one more fails. The last
    // depth shows that far deeper input is also refused with an empty result.
    EXPECT_TRUE(RecordDecoder::decode<Message>(nestedGroups(RecordDecoder::recursionLimit)));
    EXPECT_FALSE(RecordDecoder::decode<Message>(nestedGroups(RecordDecoder::recursionLimit + 1)));
    EXPECT_FALSE(RecordDecoder::decode<Message>(nestedGroups(100000)));
}

TEST(RecordDecoderTest, BrokenBuffersYieldNothing)
{
    const QByteArray whole = chat("text", 1);
    // Each buffer breaks one framing rule. The first stops two bytes before its length prefix says
    // it should, and the lone 0x80 promises a further tag byte that never comes. Where a complete
    // chat follows the damage, the result must still be empty, not a partial record.
    const std::vector<std::pair<const char *, QByteArray>> broken = {
        {"ends inside a field", whole.left(whole.size() - 2)},
        {"ends inside a tag", QByteArray("\x80", 1)},
        {"field number zero", varintField(0, 1)},
        {"length past the end", tag(1, lengthDelimitedType) + varint(50) + "abc"},
        {"end group without a start", tag(3, endGroupType) + whole},
        {"reserved wire type", tag(3, WireType(7)) + whole},
    };
    for (const auto &[name, bytes] : broken) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(RecordDecoder::decode<Message>(bytes));
    }
}

// Runs `body` with the process's stderr sent to a file and returns what was written.
QByteArray stderrOutput(const std::function<void()> &body)
{
    QTemporaryFile capture;
    EXPECT_TRUE(capture.open());
    // Pushes out text buffered earlier, so that it goes to the real stderr and not into the
    // capture.
    fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    // Redirects the descriptor itself, so output from libraries is caught as well as this
    // program's own. The duplicate made above is what allows the original to be restored.
    dup2(capture.handle(), STDERR_FILENO);
    body();
    // Must precede the restore, or text still buffered from the body would miss the file.
    fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    // The redirected descriptor shares its offset with the file, which now stands after the
    // captured text; reading from there would return nothing.
    capture.seek(0);
    return capture.readAll();
}

TEST(RecordDecoderTest, InvalidUtf8IsRejectedAndLoggedOnlyThroughTheProgramLog)
{
    LogCapture log;
    std::optional<Message> decoded;
    // The bytes 0xff and 0xfe cannot occur in UTF-8, and the chat content is a proto3 string,
    // which must be valid UTF-8 to parse.
    const QByteArray written = stderrOutput(
        [&] { decoded = RecordDecoder::decode<Message>(nestedInMessage(1, lengthDelimitedField(1, "ok \xff\xfe"))); });
    const std::vector<Logger::Record> records = log.records();

    EXPECT_FALSE(decoded);
    EXPECT_TRUE(written.isEmpty()) << written.toStdString();
    // An empty result would also be seen if the body had not run; the single log record shows that
    // the decoder did reject the text.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, Logger::Level::error);
    EXPECT_TRUE(records[0].message.contains(QStringLiteral("UTF-8"))) << records[0].message.toStdString();
}

} // namespace
