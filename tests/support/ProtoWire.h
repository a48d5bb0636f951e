#pragma once

#include <QByteArray>
#include <google/protobuf/message_lite.h>

// Hand-made protobuf wire bytes for tests: fields the schema does not define,
// repeated occurrences of one field, and length-delimited bodies. Records
// themselves are encoded with the generated classes (`encoded`).
namespace ProtoWire {

enum WireType { varintType = 0, fixed64Type = 1, lengthDelimitedType = 2, startGroupType = 3, endGroupType = 4, fixed32Type = 5 };

QByteArray varint(quint64 value);
QByteArray tag(int number, WireType type);
QByteArray varintField(int number, quint64 value);
QByteArray lengthDelimitedField(int number, const QByteArray &body);

QByteArray encoded(const google::protobuf::MessageLite &record);

// One frame of a stream body: the length as a varint, then the bytes.
QByteArray frame(const QByteArray &body);
QByteArray frame(const google::protobuf::MessageLite &record);

} // namespace ProtoWire
