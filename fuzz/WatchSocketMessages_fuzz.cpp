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

void checkFrame(const QString &text)
{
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

} // namespace

// Input: one byte choosing a text frame or a close reason, then its UTF-8 text
// (the socket hands both over as text).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzSupport::prepare();
    if (size == 0)
        return 0;
    const QString text = QString::fromUtf8(FuzzSupport::bytes(data + 1, size - 1));
    if (data[0] & 1)
        requireShownReason(text.isEmpty() ? std::nullopt : std::optional<QString>(text));
    else
        checkFrame(text);
    return 0;
}
