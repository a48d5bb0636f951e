#include "RecordEquality.h"

bool recordsEqual(const google::protobuf::MessageLite &a, const google::protobuf::MessageLite &b)
{
    if (&a == &b)
        return true;
    if (a.GetTypeName() != b.GetTypeName())
        return false;
    // No record has map fields, so the encoding is a function of the content:
    // known fields by number (only the present ones), then the unknown bytes as
    // they arrived.
    return a.SerializeAsString() == b.SerializeAsString();
}
