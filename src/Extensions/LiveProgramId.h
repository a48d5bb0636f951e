#pragma once

#include <QString>
#include <optional>

// Live program ids ("lv" and nine or more ASCII digits) in typed addresses,
// browser addresses and page links.
namespace LiveProgramId {

// The live id of `text`: first the one of a plain-http watch-page address on
// the service's live-page host (the setting ServiceHosts::serviceLiveKey),
// else the first id anywhere in the text. An https address or a bare id is
// found by the second search.
std::optional<QString> find(const QString &text);

} // namespace LiveProgramId
