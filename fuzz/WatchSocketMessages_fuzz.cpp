// Feeds arbitrary text frames of the watch socket through the steps the session
// takes with them: the message record, then a disconnect's reason or a
// reconnect's wait, and the message server's address. Also the close reason a
// server sends, which reaches the log through the same reason text.

#include "FuzzSupport.h"
#include "Managers/NicoManager/Models/WebSocketMessages.h"

#include <QRegularExpression>
#include <QUrl>
#include <cstdint>

namespace {

using FuzzSupport::require;

// The server's words never reach the log: only a fixed text or one of the
// known reason names, which are upper-case words.
void requireShownReason(const std::optional<QString> &reason)
{
    static const QRegularExpression reasonName(QStringLiteral("^[A-Z_]+$"));
    const QString shown = WebSocketMessages::reasonText(reason);
    const bool fixedText = shown == QStringLiteral("なし") || shown == QStringLiteral("未知の理由（本文省略）");
    const bool knownName = reason && shown == *reason && reasonName.match(shown).hasMatch();
    require(fixedText || knownName, "a disconnect reason is shown as the server wrote it");
}

// The socket hands text frames and close reasons over as text.
void checkFrame(const QByteArray &utf8)
{
    const QString text = QString::fromUtf8(utf8);
    const std::optional<WebSocketMessage> message = WebSocketMessages::decodeWebSocketData(text);
    if (!message)
        return;
    if (std::holds_alternative<WebSocketDisconnectData>(*message)) {
        requireShownReason(WebSocketMessages::disconnectReason(text));
    } else if (std::holds_alternative<WebSocketReconnectData>(*message)) {
        (void)WebSocketMessages::reconnectWaitTimeSec(text);
    } else if (const auto *server = std::get_if<WebSocketMessageServerData>(&*message)) {
        const QUrl viewUri(server->data.viewUri, QUrl::StrictMode);
        (void)viewUri.isRelative();
    }
}

void checkCloseReason(const QByteArray &utf8)
{
    const QString reason = QString::fromUtf8(utf8);
    requireShownReason(reason.isEmpty() ? std::nullopt : std::optional<QString>(reason));
}

} // namespace

// Input: one byte choosing a text frame or a close reason, then its UTF-8 text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return FuzzSupport::runPickedCheck(data, size, {checkFrame, checkCloseReason});
}
