/*
 * Checks the protobuf descriptors compiled into the program against three hand-written tables:
 * field rows, message names and enumeration values. Schema starts at the file that declares
 * ChunkedMessage, follows its imports and gathers the descriptors it meets. The helpers typeOf and
 * labelOf then turn a field descriptor into the same words the rows use, so a test compares plain
 * text and numbers. Each test builds its own Schema and the tables are constant, so the tests can
 * run in any order. A change to a .proto file needs the matching change in the tables, in the same
 * declaration order.
 */
#include "Records/Records.h"

#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

// The schema of the comment-stream records, written out from the service's
// published tables and checked against the descriptors compiled from proto/.
// A wrong number, type, presence or oneof in a .proto file would silently
// misread live data, so every field of the three packages is listed here.

namespace {

using google::protobuf::Descriptor;
using google::protobuf::EnumDescriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;

// These rely on the compiler joining neighbouring string literals, so EDGE "MessageSegment"
// becomes "dwango.nicolive.chat.service.edge.MessageSegment". The closing dot belongs to the
// macro; without it the package and the message name would run together.
#define EDGE "dwango.nicolive.chat.service.edge."
#define DATA "dwango.nicolive.chat.data."
#define ATOMS "dwango.nicolive.chat.data.atoms."
// Unlike the package macros these are complete entries for the type column, with the "message "
// prefix that typeOf produces, so a row uses them alone.
#define TIMESTAMP "message google.protobuf.Timestamp"
#define DURATION "message google.protobuf.Duration"

// A field gets exactly one label even where several descriptions fit, such as a message inside a
// oneof. Which one wins is decided by the order of the checks in labelOf, and the rows have to be
// written by that same order.
enum class Label {
    plain,    // singular, no presence
    optional, // proto3 optional scalar: presence
    message,  // singular message: presence
    repeated,
    packed,   // repeated scalar, packed on the wire
    member,   // member of a oneof (named in the row)
};

// An aggregate, so a row is written as a plain brace list in member order. The pointers refer to
// string literals, which live as long as the program, so rows can be copied freely.
struct FieldRow {
    // Fully qualified name without a leading dot, as full_name() spells it. Rows are grouped by
    // this text, so it has to match to the letter.
    const char *message;
    const char *name;
    // The tag number on the wire, which is independent of the row's place in the table:
    // ChunkedEntry lists 2, 3, 1, 4 because its fields are declared in that order.
    int number;
    const char *type; // scalar type name, or "enum <full name>" / "message <full name>"
    Label label;
    // Left empty for a field outside a oneof, which lets such rows stop after the label. A row
    // labelled member has to name its oneof, because the name is compared for each field.
    const char *oneof = "";
};

// Rows of one message are in the schema's declaration order.
const std::vector<FieldRow> expectedFields = {
    // Envelope
    {EDGE "ChunkedEntry", "backward", 2, "message " EDGE "BackwardSegment", Label::member, "entry"},
    {EDGE "ChunkedEntry", "previous", 3, "message " EDGE "MessageSegment", Label::member, "entry"},
    {EDGE "ChunkedEntry", "segment", 1, "message " EDGE "MessageSegment", Label::member, "entry"},
    {EDGE "ChunkedEntry", "next", 4, "message " EDGE "ChunkedEntry.ReadyForNext", Label::member, "entry"},
    {EDGE "ChunkedEntry.ReadyForNext", "at", 1, "int64", Label::plain},
    {EDGE "MessageSegment", "from", 1, TIMESTAMP, Label::message},
    {EDGE "MessageSegment", "until", 2, TIMESTAMP, Label::message},
    {EDGE "MessageSegment", "uri", 3, "string", Label::plain},
    {EDGE "BackwardSegment", "until", 1, TIMESTAMP, Label::message},
    {EDGE "BackwardSegment", "segment", 2, "message " EDGE "PackedSegment.Next", Label::message},
    {EDGE "BackwardSegment", "snapshot", 3, "message " EDGE "PackedSegment.StateSnapshot", Label::message},
    {EDGE "PackedSegment", "messages", 1, "message " EDGE "ChunkedMessage", Label::repeated},
    {EDGE "PackedSegment", "next", 2, "message " EDGE "PackedSegment.Next", Label::message},
    {EDGE "PackedSegment", "snapshot", 3, "message " EDGE "PackedSegment.StateSnapshot", Label::message},
    {EDGE "PackedSegment.Next", "uri", 1, "string", Label::plain},
    {EDGE "PackedSegment.StateSnapshot", "uri", 1, "string", Label::plain},
    {EDGE "ChunkedMessage", "meta", 1, "message " EDGE "ChunkedMessage.Meta", Label::message},
    {EDGE "ChunkedMessage", "message", 2, "message " DATA "NicoliveMessage", Label::member, "payload"},
    {EDGE "ChunkedMessage", "state", 4, "message " DATA "NicoliveState", Label::member, "payload"},
    {EDGE "ChunkedMessage", "signal", 5, "enum " EDGE "ChunkedMessage.Signal", Label::member, "payload"},
    {EDGE "ChunkedMessage.Meta", "id", 1, "string", Label::plain},
    {EDGE "ChunkedMessage.Meta", "at", 2, TIMESTAMP, Label::message},
    {EDGE "ChunkedMessage.Meta", "origin", 3, "message " DATA "NicoliveOrigin", Label::message},
    {DATA "NicoliveOrigin", "chat", 1, "message " DATA "NicoliveOrigin.Chat", Label::member, "origin"},
    {DATA "NicoliveOrigin.Chat", "live_id", 1, "int64", Label::plain},

    // Comment messages
    {DATA "NicoliveMessage", "chat", 1, "message " DATA "Chat", Label::member, "data"},
    {DATA "NicoliveMessage", "simple_notification", 7, "message " DATA "SimpleNotification", Label::member, "data"},
    {DATA "NicoliveMessage", "gift", 8, "message " DATA "Gift", Label::member, "data"},
    {DATA "NicoliveMessage", "nicoad", 9, "message " DATA "Nicoad", Label::member, "data"},
    {DATA "NicoliveMessage", "game_update", 13, "message " DATA "GameUpdate", Label::member, "data"},
    {DATA "NicoliveMessage", "tag_updated", 17, "message " DATA "TagUpdated", Label::member, "data"},
    {DATA "NicoliveMessage", "moderator_updated", 18, "message " ATOMS "ModeratorUpdated", Label::member, "data"},
    {DATA "NicoliveMessage", "ssng_updated", 19, "message " ATOMS "SSNGUpdated", Label::member, "data"},
    {DATA "NicoliveMessage", "overflowed_chat", 20, "message " DATA "Chat", Label::member, "data"},
    {DATA "Chat", "content", 1, "string", Label::plain},
    {DATA "Chat", "vpos", 3, "int32", Label::plain},
    {DATA "Chat", "account_status", 4, "enum " DATA "Chat.AccountStatus", Label::plain},
    {DATA "Chat", "name", 2, "string", Label::optional},
    {DATA "Chat", "raw_user_id", 5, "int64", Label::optional},
    {DATA "Chat", "hashed_user_id", 6, "string", Label::optional},
    {DATA "Chat", "modifier", 7, "message " DATA "Chat.Modifier", Label::message},
    {DATA "Chat", "no", 8, "int32", Label::plain},
    {DATA "Chat.Modifier", "position", 1, "enum " DATA "Chat.Modifier.Pos", Label::plain},
    {DATA "Chat.Modifier", "size", 2, "enum " DATA "Chat.Modifier.Size", Label::plain},
    {DATA "Chat.Modifier", "named_color", 3, "enum " DATA "Chat.Modifier.ColorName", Label::member, "color"},
    {DATA "Chat.Modifier", "full_color", 4, "message " DATA "Chat.Modifier.FullColor", Label::member, "color"},
    {DATA "Chat.Modifier", "font", 5, "enum " DATA "Chat.Modifier.Font", Label::plain},
    {DATA "Chat.Modifier", "opacity", 6, "enum " DATA "Chat.Modifier.Opacity", Label::plain},
    {DATA "Chat.Modifier.FullColor", "r", 1, "int32", Label::plain},
    {DATA "Chat.Modifier.FullColor", "g", 2, "int32", Label::plain},
    {DATA "Chat.Modifier.FullColor", "b", 3, "int32", Label::plain},
    {DATA "SimpleNotification", "ichiba", 1, "string", Label::member, "message"},
    {DATA "SimpleNotification", "quote", 2, "string", Label::member, "message"},
    {DATA "SimpleNotification", "emotion", 3, "string", Label::member, "message"},
    {DATA "SimpleNotification", "cruise", 4, "string", Label::member, "message"},
    {DATA "SimpleNotification", "program_extended", 5, "string", Label::member, "message"},
    {DATA "SimpleNotification", "ranking_in", 6, "string", Label::member, "message"},
    {DATA "SimpleNotification", "ranking_updated", 8, "string", Label::member, "message"},
    {DATA "SimpleNotification", "visited", 7, "string", Label::member, "message"},
    {DATA "Gift", "item_id", 1, "string", Label::plain},
    {DATA "Gift", "advertiser_user_id", 2, "int64", Label::optional},
    {DATA "Gift", "advertiser_name", 3, "string", Label::plain},
    {DATA "Gift", "point", 4, "int64", Label::plain},
    {DATA "Gift", "message", 5, "string", Label::plain},
    {DATA "Gift", "item_name", 6, "string", Label::plain},
    {DATA "Gift", "contribution_rank", 7, "int32", Label::optional},
    {DATA "TagUpdated", "tags", 1, "message " DATA "TagUpdated.Tag", Label::repeated},
    {DATA "TagUpdated", "owner_locked", 2, "bool", Label::plain},
    {DATA "TagUpdated.Tag", "text", 1, "string", Label::plain},
    {DATA "TagUpdated.Tag", "locked", 2, "bool", Label::plain},
    {DATA "TagUpdated.Tag", "reserved", 3, "bool", Label::plain},
    {DATA "TagUpdated.Tag", "nicopedia_uri", 4, "string", Label::plain},

    // Ads
    {DATA "Nicoad", "v0", 1, "message " DATA "Nicoad.V0", Label::member, "versions"},
    {DATA "Nicoad", "v1", 2, "message " DATA "Nicoad.V1", Label::member, "versions"},
    {DATA "Nicoad.V0", "latest", 1, "message " DATA "Nicoad.V0.Latest", Label::message},
    {DATA "Nicoad.V0", "ranking", 2, "message " DATA "Nicoad.V0.Ranking", Label::repeated},
    {DATA "Nicoad.V0", "total_point", 3, "int32", Label::plain},
    {DATA "Nicoad.V0.Latest", "advertiser", 1, "string", Label::plain},
    {DATA "Nicoad.V0.Latest", "point", 2, "int32", Label::plain},
    {DATA "Nicoad.V0.Latest", "message", 3, "string", Label::optional},
    {DATA "Nicoad.V0.Ranking", "advertiser", 1, "string", Label::plain},
    {DATA "Nicoad.V0.Ranking", "rank", 2, "int32", Label::plain},
    {DATA "Nicoad.V0.Ranking", "message", 3, "string", Label::optional},
    {DATA "Nicoad.V0.Ranking", "user_rank", 4, "int32", Label::optional},
    {DATA "Nicoad.V1", "total_ad_point", 1, "int32", Label::plain},
    {DATA "Nicoad.V1", "message", 2, "string", Label::plain},

    // Program state
    {DATA "NicoliveState", "statistics", 1, "message " DATA "Statistics", Label::message},
    {DATA "NicoliveState", "enquete", 2, "message " DATA "Enquete", Label::message},
    {DATA "NicoliveState", "move_order", 3, "message " DATA "MoveOrder", Label::message},
    {DATA "NicoliveState", "marquee", 4, "message " DATA "Marquee", Label::message},
    {DATA "NicoliveState", "comment_lock", 5, "message " DATA "CommentLock", Label::message},
    {DATA "NicoliveState", "comment_mode", 6, "message " DATA "CommentMode", Label::message},
    {DATA "NicoliveState", "trial_panel", 7, "message " DATA "TrialPanel", Label::message},
    {DATA "NicoliveState", "program_status", 9, "message " DATA "ProgramStatus", Label::message},
    {DATA "NicoliveState", "moderation_announcement", 10, "message " ATOMS "ModerationAnnouncement", Label::message},
    {DATA "Statistics", "viewers", 1, "int64", Label::optional},
    {DATA "Statistics", "comments", 2, "int64", Label::optional},
    {DATA "Statistics", "ad_points", 3, "int64", Label::optional},
    {DATA "Statistics", "gift_points", 4, "int64", Label::optional},
    {DATA "Enquete", "question", 1, "string", Label::plain},
    {DATA "Enquete", "choices", 2, "message " DATA "Enquete.Choice", Label::repeated},
    {DATA "Enquete", "status", 3, "enum " DATA "Enquete.Status", Label::plain},
    {DATA "Enquete.Choice", "description", 1, "string", Label::plain},
    {DATA "Enquete.Choice", "per_mille", 3, "int32", Label::optional},
    {DATA "MoveOrder", "jump", 1, "message " DATA "Jump", Label::member, "to"},
    {DATA "MoveOrder", "redirect", 2, "message " DATA "Redirect", Label::member, "to"},
    {DATA "Jump", "content", 1, "string", Label::plain},
    {DATA "Jump", "message", 2, "string", Label::plain},
    {DATA "Jump", "wait", 4, DURATION, Label::message},
    {DATA "Redirect", "uri", 1, "string", Label::plain},
    {DATA "Redirect", "message", 2, "string", Label::plain},
    {DATA "Redirect", "wait", 4, DURATION, Label::message},
    {DATA "Marquee", "display", 1, "message " DATA "Marquee.Display", Label::message},
    {DATA "Marquee.Display", "operator_comment", 1, "message " DATA "OperatorComment", Label::message},
    {DATA "Marquee.Display", "duration", 3, DURATION, Label::message},
    {DATA "OperatorComment", "content", 1, "string", Label::plain},
    {DATA "OperatorComment", "name", 2, "string", Label::optional},
    {DATA "OperatorComment", "modifier", 3, "message " DATA "Chat.Modifier", Label::message},
    {DATA "OperatorComment", "link", 4, "string", Label::optional},
    {DATA "CommentLock", "status", 1, "enum " DATA "CommentLock.Status", Label::plain},
    {DATA "CommentMode", "layout", 1, "enum " DATA "CommentMode.Layout", Label::plain},
    {DATA "TrialPanel", "panel", 1, "enum " DATA "TrialPanel.Panel", Label::plain},
    {DATA "TrialPanel", "unqualified_user", 2, "enum " DATA "TrialPanel.Mode", Label::plain},
    {DATA "ProgramStatus", "state", 1, "enum " DATA "ProgramStatus.State", Label::plain},

    // Moderation
    {ATOMS "ModeratorUserInfo", "user_id", 1, "int64", Label::plain},
    {ATOMS "ModeratorUserInfo", "nickname", 2, "string", Label::optional},
    {ATOMS "ModeratorUserInfo", "iconUrl", 3, "string", Label::optional},
    {ATOMS "ModeratorUpdated", "operation", 1, "enum " ATOMS "ModeratorUpdated.ModeratorOperation", Label::plain},
    {ATOMS "ModeratorUpdated", "operator", 2, "message " ATOMS "ModeratorUserInfo", Label::message},
    {ATOMS "ModeratorUpdated", "updatedAt", 3, TIMESTAMP, Label::message},
    {ATOMS "SSNGUpdated", "operation", 1, "enum " ATOMS "SSNGUpdated.SSNGOperation", Label::plain},
    {ATOMS "SSNGUpdated", "ssng_id", 2, "int64", Label::plain},
    {ATOMS "SSNGUpdated", "operator", 3, "message " ATOMS "ModeratorUserInfo", Label::message},
    {ATOMS "SSNGUpdated", "type", 4, "enum " ATOMS "SSNGUpdated.SSNGType", Label::optional},
    {ATOMS "SSNGUpdated", "source", 5, "string", Label::optional},
    {ATOMS "SSNGUpdated", "updatedAt", 6, TIMESTAMP, Label::message},
    {ATOMS "ModerationAnnouncement", "message", 1, "string", Label::optional},
    {ATOMS "ModerationAnnouncement", "guidelineItems", 2, "enum " ATOMS "ModerationAnnouncement.GuidelineItem", Label::packed},
    {ATOMS "ModerationAnnouncement", "updatedAt", 3, TIMESTAMP, Label::message},
};

// Every message of the three packages, those without fields included.
const std::set<std::string> expectedMessages = {
    EDGE "ChunkedEntry", EDGE "ChunkedEntry.ReadyForNext", EDGE "MessageSegment", EDGE "BackwardSegment",
    EDGE "PackedSegment", EDGE "PackedSegment.Next", EDGE "PackedSegment.StateSnapshot",
    EDGE "ChunkedMessage", EDGE "ChunkedMessage.Meta",
    DATA "NicoliveOrigin", DATA "NicoliveOrigin.Chat",
    DATA "NicoliveMessage", DATA "Chat", DATA "Chat.Modifier", DATA "Chat.Modifier.FullColor",
    DATA "SimpleNotification", DATA "Gift", DATA "GameUpdate", DATA "TagUpdated", DATA "TagUpdated.Tag",
    DATA "Nicoad", DATA "Nicoad.V0", DATA "Nicoad.V0.Latest", DATA "Nicoad.V0.Ranking", DATA "Nicoad.V1",
    DATA "NicoliveState", DATA "Statistics", DATA "Enquete", DATA "Enquete.Choice", DATA "MoveOrder",
    DATA "Jump", DATA "Redirect", DATA "Marquee", DATA "Marquee.Display", DATA "OperatorComment",
    DATA "CommentLock", DATA "CommentMode", DATA "TrialPanel", DATA "ProgramStatus",
    ATOMS "ModeratorUserInfo", ATOMS "ModeratorUpdated", ATOMS "SSNGUpdated", ATOMS "ModerationAnnouncement",
};

// Every enumeration with its values in schema order.
const std::map<std::string, std::vector<std::pair<std::string, int>>> expectedEnums = {
    {EDGE "ChunkedMessage.Signal", {{"Flushed", 0}}},
    {DATA "Chat.AccountStatus", {{"Standard", 0}, {"Premium", 1}}},
    {DATA "Chat.Modifier.Pos", {{"naka", 0}, {"shita", 1}, {"ue", 2}}},
    {DATA "Chat.Modifier.Size", {{"medium", 0}, {"small", 1}, {"big", 2}}},
    {DATA "Chat.Modifier.ColorName",
     {{"white", 0}, {"red", 1}, {"pink", 2}, {"orange", 3}, {"yellow", 4}, {"green", 5}, {"cyan", 6},
      {"blue", 7}, {"purple", 8}, {"black", 9}, {"white2", 10}, {"red2", 11}, {"pink2", 12},
      {"orange2", 13}, {"yellow2", 14}, {"green2", 15}, {"cyan2", 16}, {"blue2", 17}, {"purple2", 18},
      {"black2", 19}}},
    {DATA "Chat.Modifier.Font", {{"defont", 0}, {"mincho", 1}, {"gothic", 2}}},
    {DATA "Chat.Modifier.Opacity", {{"Normal", 0}, {"Translucent", 1}}},
    {DATA "Enquete.Status", {{"Closed", 0}, {"Poll", 1}, {"Result", 2}}},
    {DATA "CommentLock.Status", {{"Unrestricted", 0}, {"Locked", 1}}},
    {DATA "CommentMode.Layout", {{"Normal", 0}, {"SplitTop", 1}, {"Background", 2}}},
    {DATA "TrialPanel.Panel", {{"Hidden", 0}, {"Display", 1}}},
    {DATA "TrialPanel.Mode", {{"Allowed", 0}, {"Restricted", 1}, {"Forbidden", 2}}},
    {DATA "ProgramStatus.State", {{"Unknown", 0}, {"Ended", 1}}},
    {ATOMS "ModeratorUpdated.ModeratorOperation", {{"ADD", 0}, {"DELETE", 1}}},
    {ATOMS "SSNGUpdated.SSNGOperation", {{"ADD", 0}, {"DELETE", 1}}},
    {ATOMS "SSNGUpdated.SSNGType", {{"USER", 0}, {"WORD", 1}, {"COMMAND", 2}}},
    {ATOMS "ModerationAnnouncement.GuidelineItem",
     {{"UNKNOWN", 0}, {"SEXUAL", 1}, {"SPAM", 2}, {"SLANDER", 3}, {"PERSONAL_INFORMATION", 4}}},
};

// Sets the limit of the import walk. Files of google.protobuf fall outside it, so Timestamp and
// Duration appear as field types but are not expected in the message table.
bool inOurPackages(const std::string &package)
{
    // Searching backwards from position 0 can match at the very start alone, which makes this a
    // prefix test that does not scan the rest. The closing dot demands a further name part:
    // "dwango.nicolive.chat.data" passes, "dwango.nicolive.chat" does not.
    return package.rfind("dwango.nicolive.chat.", 0) == 0;
}

// Every message and enumeration of our packages, reached from the envelope
// through the files it imports.
struct Schema {
    // The descriptors belong to protobuf's generated pool and outlive this object, so plain
    // pointers are enough and nothing is freed here. A parent stands before its nested messages,
    // and the messages of an imported file stand before those of the file that first led to it.
    std::vector<const Descriptor *> messages;
    std::vector<const EnumDescriptor *> enums;
    // Doubles as the list of files already visited, which addFile searches before it does anything
    // else.
    std::vector<const FileDescriptor *> files;

    // The walk begins at the file that declares this message, not at the message itself, so its
    // neighbours in that file are gathered too. A file counts as part of the schema when a chain
    // of imports leads to it from here.
    Schema() { addFile(Dwango_Nicolive_Chat_Service_Edge_ChunkedMessage::descriptor()->file()); }

    // Goes depth first: a file is noted, then its imports are handled completely, then its own
    // declarations are added.
    void addFile(const FileDescriptor *file)
    {
        // The pool keeps one descriptor per file, so comparing pointers is enough to recognise it.
        // Without this check a file imported along two paths would add its enumerations twice, and
        // the enumeration test would then see Signal as Flushed, Flushed instead of a single
        // Flushed.
        for (const FileDescriptor *known : files)
            if (known == file)
                return;
        // Returning here also leaves the imports of a foreign file unvisited, so the walk never
        // passes through another package to come back to ours.
        if (!inOurPackages(file->package()))
            return;
        // Noted before the imports are followed, so that the search above already finds this file
        // if a deeper call arrives at it again.
        files.push_back(file);
        // The descriptor lists direct imports; the recursion is what reaches the indirect ones.
        for (int i = 0; i < file->dependency_count(); ++i)
            addFile(file->dependency(i));
        // These are the top-level messages alone. Nested ones, such as Chat.Modifier, are reached
        // through addMessage.
        for (int i = 0; i < file->message_type_count(); ++i)
            addMessage(file->message_type(i));
        // Picks up enumerations declared outside any message. The ones in expectedEnums are all
        // nested in a message, so an enumeration found here would show up as an unlisted name and
        // fail the comparison.
        for (int i = 0; i < file->enum_type_count(); ++i)
            enums.push_back(file->enum_type(i));
    }

    // Adds a message and then whatever is declared inside it, to any depth: Chat leads to
    // Chat.Modifier, which leads to Chat.Modifier.FullColor.
    void addMessage(const Descriptor *message)
    {
        messages.push_back(message);
        for (int i = 0; i < message->nested_type_count(); ++i)
            addMessage(message->nested_type(i));
        // Runs at each level of nesting, so Chat contributes AccountStatus while Pos, Size,
        // ColorName, Font and Opacity come from the call for Chat.Modifier.
        for (int i = 0; i < message->enum_type_count(); ++i)
            enums.push_back(message->enum_type(i));
    }
};

// Spells a field's type as the rows do: Gift.point gives "int64", and Chat.modifier gives "message
// dwango.nicolive.chat.data.Chat.Modifier". Repetition and presence are not part of the text;
// labelOf covers those.
std::string typeOf(const FieldDescriptor *field)
{
    // The pointer is null unless the field holds a message, so it serves as both the test and the
    // source of the name.
    if (field->message_type())
        return "message " + field->message_type()->full_name();
    // Has to come before the fallback, because type_name() says just "enum" for every enumeration
    // and a field that refers to the wrong one would go unnoticed.
    if (field->enum_type())
        return "enum " + field->enum_type()->full_name();
    // This is the .proto type rather than the C++ type. It keeps int64 apart from sint64 and
    // sfixed64, which share a C++ type but are encoded differently on the wire.
    return field->type_name();
}

// The first check that fits decides, so the order below is part of the meaning of Label. Moving a
// check changes the label of fields that fit more than one.
Label labelOf(const FieldDescriptor *field)
{
    // A proto3 optional scalar sits in a synthetic oneof of its own, which the "real" variant
    // leaves out; containing_oneof() would turn Chat.name into a member. This comes first because
    // a member can itself be a message, as ChunkedEntry.segment is.
    if (field->real_containing_oneof())
        return Label::member;
    // Comes before the message check because a repeated field may hold messages, as
    // TagUpdated.tags does. Packing exists for numbers, booleans and enumerations, so repeated
    // strings and messages end up as repeated, while guidelineItems is packed.
    if (field->is_repeated())
        return field->is_packed() ? Label::packed : Label::repeated;
    // True when the .proto file spells out the keyword. A singular message written with it would
    // be labelled optional instead of message, although its presence behaves the same.
    if (field->has_optional_keyword())
        return Label::optional;
    // What arrives here is singular, outside a oneof and without the keyword. A message field
    // still tracks presence, so it must not fall through to plain.
    if (field->message_type())
        return Label::message;
    // Scalars and enumerations without presence remain. For these a reader cannot tell a missing
    // value from the default: a Chat without vpos reads the same as one with vpos 0.
    return Label::plain;
}

// Gives the labels as text so that a failed comparison shows words such as "plain" and "optional"
// instead of raw enumerator values.
const char *labelName(Label label)
{
    // There is no default case, which lets compilers that check switches warn when a new label has
    // no name yet.
    switch (label) {
    case Label::plain: return "plain";
    case Label::optional: return "optional";
    case Label::message: return "message";
    case Label::repeated: return "repeated";
    case Label::packed: return "packed";
    case Label::member: return "member";
    }
    // Reached for a value without a case. Give each new label its own name above, since two labels
    // that both come out as "?" would compare as equal.
    return "?";
}

// Guards what the other tests take for granted: the proto3 rules for presence and packing, and the
// set of packages the walk covers.
TEST(RecordSchemaTest, EveryFileIsProto3InOneOfTheThreePackages)
{
    const Schema schema;
    // Several files may share a package, so the names are gathered in a set and counted once.
    std::set<std::string> packages;
    for (const FileDescriptor *file : schema.files) {
        // Adds the file's name to any failure in this turn of the loop; the trace ends with the
        // turn.
        SCOPED_TRACE(file->name());
        // proto3 is what makes enumerations open and scalars presence-free.
        EXPECT_EQ(file->syntax(), FileDescriptor::SYNTAX_PROTO3);
        packages.insert(file->package());
    }
    // Compares in both directions: a package that is no longer imported fails, and so does a
    // fourth one under the common prefix. The extra parentheses keep the commas inside the braces
    // from being read as separate macro arguments.
    EXPECT_EQ(packages, (std::set<std::string>{"dwango.nicolive.chat.service.edge", "dwango.nicolive.chat.data",
                                               "dwango.nicolive.chat.data.atoms"}));
}

// Compares names alone. It catches a message that was added without a table entry, or one that was
// removed, renamed or moved to another parent.
TEST(RecordSchemaTest, MessagesAreExactlyTheListedOnes)
{
    // A set, so the order in which the walk meets the messages has no effect on the result.
    std::set<std::string> actual;
    // The loop binds to a data member of the temporary, which keeps the whole Schema alive until
    // the loop ends. A member function returning a reference would not give that guarantee in the
    // same way.
    for (const Descriptor *message : Schema().messages)
        actual.insert(message->full_name());
    EXPECT_EQ(actual, expectedMessages);
}

// Pairs the i-th field of a message with its i-th row, so moving a field within a .proto file
// fails here even when its number and type stay the same.
TEST(RecordSchemaTest, EveryFieldHasItsNumberTypePresenceAndOneofInDeclarationOrder)
{
    // Rows are added in table order, so each group keeps its declaration order. The pointers stay
    // valid because expectedFields is constant and its elements never move.
    std::map<std::string, std::vector<const FieldRow *>> rowsByMessage;
    for (const FieldRow &row : expectedFields)
        rowsByMessage[row.message].push_back(&row);

    for (const Descriptor *message : Schema().messages) {
        SCOPED_TRACE(message->full_name());
        // The index operator creates an empty list for a message without rows. GameUpdate is such
        // a message: its field count of 0 then equals the list's size of 0.
        const std::vector<const FieldRow *> &rows = rowsByMessage[message->full_name()];
        // Must be an ASSERT, because the loop below indexes the rows by field position and would
        // read past their end if the table were shorter. A mismatch ends the whole test, so
        // messages after this one are not checked in that run.
        ASSERT_EQ(message->field_count(), int(rows.size()));
        for (int i = 0; i < message->field_count(); ++i) {
            // The index is the place of declaration, not the field number. In Chat, index 3 is
            // "name", whose number is 2.
            const FieldDescriptor *field = message->field(i);
            const FieldRow &row = *rows[size_t(i)];
            // Joins the message's trace from the outer loop, so a failure names both the message
            // and the field.
            SCOPED_TRACE(row.name);
            EXPECT_EQ(field->name(), row.name);
            // Confirms that the field belongs to the message its row was filed under, which the
            // short name alone cannot show.
            EXPECT_EQ(field->full_name(), std::string(row.message) + "." + row.name);
            EXPECT_EQ(field->number(), row.number);
            EXPECT_EQ(typeOf(field), row.type);
            // The labels come back as C strings, so the contents have to be compared; EXPECT_EQ
            // would compare the addresses.
            EXPECT_STREQ(labelName(labelOf(field)), labelName(row.label));
            // Has to be the same accessor labelOf uses, otherwise optional scalars would report
            // the name of their synthetic oneof.
            const auto *oneof = field->real_containing_oneof();
            EXPECT_EQ(oneof ? oneof->name() : std::string(), row.oneof);
            // Presence follows the label: optional scalars, singular messages and
            // oneof members report whether they were sent.
            const bool presence = row.label == Label::optional || row.label == Label::message || row.label == Label::member;
            // Protobuf's own answer, reached without labelOf, so it cross-checks the label. For
            // Gift.contribution_rank both sides are true; for Gift.point, and for repeated or
            // packed fields, both are false.
            EXPECT_EQ(field->has_presence(), presence);
        }
    }
}

// Values are compared as name and number pairs, so a renamed constant fails even if its number is
// unchanged.
TEST(RecordSchemaTest, EnumerationsHaveTheirValuesInSchemaOrder)
{
    // Keyed by full name because short names repeat: both ModeratorUpdated and SSNGUpdated have
    // ADD and DELETE. The map ignores the order of the enumerations, while each vector keeps the
    // order of its values.
    std::map<std::string, std::vector<std::pair<std::string, int>>> actual;
    for (const EnumDescriptor *enumeration : Schema().enums) {
        auto &values = actual[enumeration->full_name()];
        // Values come in declaration order. SSNGType gives USER 0, WORD 1, COMMAND 2, and swapping
        // two lines in the .proto file would fail the test.
        for (int i = 0; i < enumeration->value_count(); ++i)
            values.emplace_back(enumeration->value(i)->name(), enumeration->value(i)->number());
    }
    // One comparison covers both the names and the values, so an enumeration that is missing from
    // either side fails as well.
    EXPECT_EQ(actual, expectedEnums);
}

} // namespace
