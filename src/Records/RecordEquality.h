#pragma once

#include <google/protobuf/message_lite.h>

// Equality of two comment-stream records: the same type, the same fields with
// the same presence, the same oneof member, repeated fields in the same order,
// and the same unknown bytes in the same order. Texts compare byte for byte.
bool recordsEqual(const google::protobuf::MessageLite &a, const google::protobuf::MessageLite &b);
