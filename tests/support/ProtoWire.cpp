/*
 * Encodes protobuf wire data by hand from two primitives, varints and field tags, and adds length
 * prefixes to serialized records.
 */
#include "ProtoWire.h"

namespace ProtoWire {

QByteArray varint(quint64 value)
{
    QByteArray bytes;
    // Seven bits go out at a time, lowest first, with the high bit set while more follow: 300
    // becomes AC 02. The loop body runs at least once, so zero still yields one byte.
    do {
        quint8 byte = value & 0x7F;
        value >>= 7;
        if (value)
            byte |= 0x80;
        bytes.append(char(byte));
    } while (value);
    return bytes;
}

QByteArray tag(int number, WireType type)
{
    // Field 1 with a length-delimited type gives (1 << 3) | 2, the byte 0A.
    return varint((quint64(number) << 3) | quint64(type));
}

QByteArray varintField(int number, quint64 value)
{
    return tag(number, varintType) + varint(value);
}

QByteArray lengthDelimitedField(int number, const QByteArray &body)
{
    return tag(number, lengthDelimitedType) + varint(quint64(body.size())) + body;
}

QByteArray encoded(const google::protobuf::MessageLite &record)
{
    const std::string bytes = record.SerializeAsString();
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

QByteArray frame(const QByteArray &body)
{
    return varint(quint64(body.size())) + body;
}

QByteArray frame(const google::protobuf::MessageLite &record)
{
    return frame(encoded(record));
}

} // namespace ProtoWire
