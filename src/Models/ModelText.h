#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

// Pieces shared by the text forms of the model values.
namespace ModelText {
// "2024-01-31 23:59:59 +0000" (always UTC).
QString timestamp(const QDateTime &date);
// ["a", "b"], or [] when empty or absent.
QString quotedList(const std::optional<QStringList> &items);
} // namespace ModelText
