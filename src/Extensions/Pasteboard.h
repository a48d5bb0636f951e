#pragma once

#include <QString>

namespace Pasteboard {

// Replaces the clipboard's content with `text` as plain text; true when the
// clipboard then holds it.
bool copyToPasteBoard(const QString &text);

} // namespace Pasteboard
