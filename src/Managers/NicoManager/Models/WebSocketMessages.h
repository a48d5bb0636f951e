#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <cstdint>
#include <optional>
#include <variant>

// The messages the watch socket receives. Keys are matched exactly; a missing
// or mistyped required key makes a message undecodable, and it is dropped.

enum class WebSocketDataType { ping, seat, messageServer, statistics, disconnect, reconnect };

struct WebSocketPingData {
};

struct WebSocketSeatData {
    struct Data {
        int64_t keepIntervalSec = 0;
    };
    Data data;
};

struct WebSocketMessageServerData {
    struct Data {
        QString viewUri;
        QString vposBaseTime;
        QString hashedUserId;
    };
    Data data;
};

struct WebSocketStatisticsData {
    struct Data {
        int64_t viewers = 0;
        int64_t comments = 0;
        std::optional<int64_t> adPoints;
        std::optional<int64_t> giftPoints;
    };
    Data data;
};

// The "data" object of these two is read separately (see jsonDataObject).
struct WebSocketDisconnectData {
};

struct WebSocketReconnectData {
};

using WebSocketMessage = std::variant<WebSocketPingData, WebSocketSeatData, WebSocketMessageServerData,
                                      WebSocketStatisticsData, WebSocketDisconnectData, WebSocketReconnectData>;

namespace WebSocketMessages {

// "ping" … "reconnect"; anything else is nothing.
std::optional<WebSocketDataType> dataType(const QString &raw);

// One received frame as its record, or nothing for an unknown type or an
// undecodable message.
std::optional<WebSocketMessage> decodeWebSocketData(const QString &text);

// The frame's "data" member when the frame is an object and it is an object.
std::optional<QJsonObject> jsonDataObject(const QString &text);

// The "reason" of a disconnect message's data object, when it is a string.
std::optional<QString> disconnectReason(const QString &text);

// "waitTimeSec" of a reconnect message's data object, when it is a whole number.
std::optional<int64_t> reconnectWaitTimeSec(const QString &text);

// How a disconnect reason is shown: "なし" for none or empty, the name for one
// of the known reasons, and a fixed placeholder for anything else so that a
// server's text is never shown verbatim.
QString reasonText(const std::optional<QString> &reason);

} // namespace WebSocketMessages
