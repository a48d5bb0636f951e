#pragma once

#include <QString>
#include <string_view>

namespace RecordText {

// The text of a decoded record's text field as a QString whose buffer holds
// exactly its UTF-16 units: comments are kept by the hundred thousand, so no
// room is left over. The decoder has checked the bytes already (it rejects
// invalid UTF-8); should any be malformed all the same, the text is converted
// as QString::fromUtf8 does, with replacement characters.
QString toQString(std::string_view utf8);

} // namespace RecordText
