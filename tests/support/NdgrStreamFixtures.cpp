/*
 * Builds protobuf messages and stream entries for tests, and frames them through ProtoWire. The
 * single-message builders fill in just the fields a test names and leave the rest unset.
 * realisticComments() instead produces a varied but repeatable batch from a fixed random seed.
 */
#include "NdgrStreamFixtures.h"

#include "ProtoWire.h"

#include <random>

namespace NdgrFixtures {

namespace {

void setMetaId(edge::ChunkedMessage &message, const std::string &metaId)
{
    // Calling mutable_meta() would create the sub-message even for an empty id, so the check
    // leaves such a message without any meta.
    if (!metaId.empty())
        message.mutable_meta()->set_id(metaId);
}

} // namespace

edge::ChunkedMessage chatMessage(const std::string &metaId, int32_t no, const std::string &content,
                                 std::optional<int64_t> rawUserId)
{
    data::NicoliveMessage nicoliveMessage;
    auto *chat = nicoliveMessage.mutable_chat();
    chat->set_no(no);
    chat->set_content(content);
    if (rawUserId)
        chat->set_raw_user_id(*rawUserId);
    return wrap(metaId, nicoliveMessage);
}

edge::ChunkedMessage wrap(const std::string &metaId, const data::NicoliveMessage &nicoliveMessage)
{
    edge::ChunkedMessage message;
    setMetaId(message, metaId);
    *message.mutable_message() = nicoliveMessage;
    return message;
}

edge::ChunkedMessage endedState(const std::string &metaId)
{
    edge::ChunkedMessage message;
    setMetaId(message, metaId);
    message.mutable_state()->mutable_program_status()->set_state(data::ProgramStatus::Ended);
    return message;
}

edge::ChunkedMessage marqueeState(const std::string &metaId, const std::string &text)
{
    edge::ChunkedMessage message;
    setMetaId(message, metaId);
    message.mutable_state()->mutable_marquee()->mutable_display()->mutable_operator_comment()->set_content(text);
    return message;
}

edge::ChunkedMessage signalMessage()
{
    edge::ChunkedMessage message;
    message.set_signal(edge::ChunkedMessage::Flushed);
    return message;
}

edge::ChunkedMessage atServerTime(edge::ChunkedMessage message, int64_t seconds)
{
    // Keeps an id already set in the meta, and creates the meta when the message has none.
    message.mutable_meta()->mutable_at()->set_seconds(seconds);
    return message;
}

std::vector<edge::ChunkedMessage> realisticComments(int count, int firstNo)
{
    static const std::vector<std::string> words{"こんにちは", "ｗｗｗ", "8888", "初見です", "かわいい", "草",
                                                "それな", "nice", "GG", "おつ", "わこつ", "これは良い配信"};
    // The generator's sequence for a given seed is fixed by the C++ standard, and plain modulo
    // keeps the derived values the same across standard libraries. Adding, removing or reordering
    // a draw changes the data that follows it.
    std::mt19937 random(42);
    std::vector<edge::ChunkedMessage> messages;
    messages.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        std::string content;
        // The remainder is 0 to 5, so a comment has one to six words.
        const int wordCount = 1 + int(random() % 6);
        for (int w = 0; w < wordCount; ++w)
            content += words[random() % words.size()];
        edge::ChunkedMessage message;
        auto *meta = message.mutable_meta();
        // The number keeps ids distinct within a batch; two batches with overlapping number ranges
        // share ids.
        meta->set_id("Eh8KFgoMCJ3" + std::to_string(firstNo + i) + "EgYIAhCYlhw");
        // Integer division puts twenty comments in each second: indexes 0 to 19 get 1800000000,
        // index 20 gets 1800000001. The nanoseconds are random, so times within one second are not
        // sorted.
        meta->mutable_at()->set_seconds(1800000000 + i / 20);
        meta->mutable_at()->set_nanos(int(random() % 1000000000));
        meta->mutable_origin()->mutable_chat()->set_live_id(345678901);
        auto *chat = message.mutable_message()->mutable_chat();
        chat->set_content(content);
        chat->set_vpos(int(random() % 1000000));
        chat->set_no(firstNo + i);
        // Four of the ten remainders give a numeric author, so about 40% of comments have one and
        // the others a hashed id.
        if (random() % 10 < 4)
            chat->set_raw_user_id(10000000 + int(random() % 90000000));
        else
            chat->set_hashed_user_id("a:" + std::to_string(random()) + "xyz");
        if (random() % 10 == 0)
            chat->set_account_status(data::Chat::Premium);
        messages.push_back(std::move(message));
    }
    return messages;
}

edge::ChunkedEntry segmentEntry(const QString &uri)
{
    edge::ChunkedEntry entry;
    entry.mutable_segment()->set_uri(uri.toStdString());
    return entry;
}

edge::ChunkedEntry previousEntry(const QString &uri)
{
    edge::ChunkedEntry entry;
    entry.mutable_previous()->set_uri(uri.toStdString());
    return entry;
}

edge::ChunkedEntry backwardEntry()
{
    edge::ChunkedEntry entry;
    // Called for its side effect: it marks the sub-message as present though it stays empty.
    entry.mutable_backward();
    return entry;
}

edge::ChunkedEntry nextEntry(int64_t at)
{
    edge::ChunkedEntry entry;
    entry.mutable_next()->set_at(at);
    return entry;
}

QByteArray frame(const google::protobuf::MessageLite &record)
{
    return ProtoWire::frame(record);
}

} // namespace NdgrFixtures
