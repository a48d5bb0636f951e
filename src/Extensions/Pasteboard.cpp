/*
 * Writes text to the clipboard and reads it back to learn whether it arrived.
 */
#include "Pasteboard.h"

#include "Infrastructures/Logger.h"

#include <QClipboard>
#include <QGuiApplication>

namespace Pasteboard {

bool copyToPasteBoard(const QString &text)
{
    bool copied = false;
    // Without an application object no clipboard is asked for, and the result stays false.
    if (QClipboard *clipboard = qGuiApp ? QGuiApplication::clipboard() : nullptr) {
        clipboard->clear();
        clipboard->setText(text);
        copied = clipboard->text() == text;
    }
    LOG_DEBUG(QStringLiteral("copied ") + text + QStringLiteral(" w/ result ")
              + (copied ? QStringLiteral("true") : QStringLiteral("false")));
    return copied;
}

} // namespace Pasteboard
