#pragma once

#include <QString>
#include <cstdint>

// Localized texts of the strings table "Localizable", looked up by key in
// the table of the user's language (Japanese or English; English when the
// system asks for neither). A key missing from the table shows as the key
// itself. Plain texts are built once per process; formatted ones on every
// call, through a formatter that never reads past the arguments given.
namespace L10n {

// The text of a plain key, e.g. L10n::text("connected_to_live").
QString text(const char *key);

// The five formatted keys.
QString receivingComments(int64_t historyCount, int64_t segmentCount);
QString receivedComments(int64_t count);
QString commentSearchStatusPosition(int64_t position, int64_t matches);
QString preparedLive(const QString &nickname);
QString failedToPrepareLive(const QString &reason);

} // namespace L10n
