#include "NdgrStreamFixtures.h"

#include "ProtoWire.h"

namespace NdgrFixtures {

namespace {

void setMetaId(edge::ChunkedMessage &message, const std::string &metaId)
{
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
    message.mutable_meta()->mutable_at()->set_seconds(seconds);
    return message;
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
