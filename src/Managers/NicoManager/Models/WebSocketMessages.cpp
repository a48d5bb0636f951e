/*
 * Turns a watch socket's text frames into typed records in two steps: the "type" text is matched
 * to an enum value, and that value decides which members of "data" are read. Ping, disconnect and
 * reconnect become empty records. The reason and wait time of the last two come from separate
 * functions, which parse the same frame text again. Nothing is kept between calls except constant
 * look-up tables, so the functions can be called in any order.
 */
#include "WebSocketMessages.h"

#include "Infrastructures/JsonFields.h"

#include <QJsonDocument>
#include <QSet>

namespace WebSocketMessages {

namespace {

// The readers collect failures: values are read first, and ok() is asked afterwards on both the
// root reader and the "data" reader. Testing only one of them would let a frame through with
// either no "data" object or a bad member inside it.
std::optional<WebSocketMessage> decodeRecord(WebSocketDataType type, const QJsonObject &root)
{
    JsonFields fields(root);
    switch (type) {
    case WebSocketDataType::ping:
        return WebSocketPingData{};
    case WebSocketDataType::disconnect:
        return WebSocketDisconnectData{};
    case WebSocketDataType::reconnect:
        return WebSocketReconnectData{};
    case WebSocketDataType::seat: {
        JsonFields data(fields.object("data"));
        WebSocketSeatData seat{{data.integer("keepIntervalSec")}};
        if (!fields.ok() || !data.ok())
            return std::nullopt;
        return seat;
    }
    case WebSocketDataType::messageServer: {
        JsonFields data(fields.object("data"));
        // These are three strings in the order the struct declares them, so a swapped pair would
        // still compile and end up in the wrong members.
        WebSocketMessageServerData server{{data.string("viewUri"), data.string("vposBaseTime"), data.string("hashedUserId")}};
        if (!fields.ok() || !data.ok())
            return std::nullopt;
        return server;
    }
    case WebSocketDataType::statistics: {
        JsonFields data(fields.object("data"));
        // The ad and gift points are optional and may be absent, while viewers and comments are
        // required and fail the whole record.
        WebSocketStatisticsData statistics{{data.integer("viewers"), data.integer("comments"),
                                            data.optionalInteger("adPoints"), data.optionalInteger("giftPoints")}};
        if (!fields.ok() || !data.ok())
            return std::nullopt;
        return statistics;
    }
    }
    // Reached only by a value outside the enum, since each listed kind returns above. A new kind
    // needs its own case, or its frames are dropped here.
    return std::nullopt;
}

} // namespace

std::optional<WebSocketDataType> dataType(const QString &raw)
{
    static const QHash<QString, WebSocketDataType> types = {
        {QStringLiteral("ping"), WebSocketDataType::ping},
        {QStringLiteral("seat"), WebSocketDataType::seat},
        {QStringLiteral("messageServer"), WebSocketDataType::messageServer},
        {QStringLiteral("statistics"), WebSocketDataType::statistics},
        {QStringLiteral("disconnect"), WebSocketDataType::disconnect},
        {QStringLiteral("reconnect"), WebSocketDataType::reconnect},
    };
    // constFind leaves the shared table unchanged on a miss. The match is case-sensitive, so
    // "Ping" is unknown.
    const auto found = types.constFind(raw);
    if (found == types.cend())
        return std::nullopt;
    return *found;
}

std::optional<WebSocketMessage> decodeWebSocketData(const QString &text)
{
    const std::optional<QJsonObject> root = JsonFields::parseObject(text.toUtf8(), JsonFields::KeyStyle::exact);
    if (!root)
        return std::nullopt;
    JsonFields fields(*root);
    const QString rawType = fields.string("type");
    // The text is looked up only when it was read without failure, so a missing "type" and an
    // unknown one both end at the same test.
    const std::optional<WebSocketDataType> type = fields.ok() ? dataType(rawType) : std::nullopt;
    if (!type)
        return std::nullopt;
    return decodeRecord(*type, *root);
}

std::optional<QJsonObject> jsonDataObject(const QString &text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isObject())
        return std::nullopt;
    // A missing key yields an undefined value, which is not an object either, so one test covers
    // both cases.
    const QJsonValue data = document.object().value(QLatin1String("data"));
    if (!data.isObject())
        return std::nullopt;
    return data.toObject();
}

std::optional<QString> disconnectReason(const QString &text)
{
    const std::optional<QJsonObject> data = jsonDataObject(text);
    if (!data)
        return std::nullopt;
    const QJsonValue reason = data->value(QLatin1String("reason"));
    if (!reason.isString())
        return std::nullopt;
    return reason.toString();
}

std::optional<int64_t> reconnectWaitTimeSec(const QString &text)
{
    const std::optional<QJsonObject> data = jsonDataObject(text);
    if (!data)
        return std::nullopt;
    JsonFields fields(*data);
    const std::optional<int64_t> wait = fields.optionalInteger("waitTimeSec");
    if (!fields.ok())
        return std::nullopt;
    return wait;
}

QString reasonText(const std::optional<QString> &reason)
{
    static const QSet<QString> knownReasons = {
        QStringLiteral("END_PROGRAM"),         QStringLiteral("SERVICE_TEMPORARILY_UNAVAILABLE"),
        QStringLiteral("TOO_MANY_CONNECTIONS"), QStringLiteral("TEMPORARILY_CROWDED"),
        QStringLiteral("CROWDED"),             QStringLiteral("TAKEOVER"),
        QStringLiteral("NO_PERMISSION"),       QStringLiteral("KICKED"),
        QStringLiteral("PING_TIMEOUT"),        QStringLiteral("INTERNAL_SERVERERROR"),
        QStringLiteral("INVALID_MESSAGE"),     QStringLiteral("TOO_MANY_WATCHINGS"),
        QStringLiteral("CONNECT_ERROR"),       QStringLiteral("CONTENT_NOT_READY"),
        QStringLiteral("NO_ROOM_AVAILABLE"),
    };
    // This test comes first because the lines below dereference the optional. After it, "KICKED"
    // is returned as it is, while "kicked" gets the placeholder.
    if (!reason || reason->isEmpty())
        return QStringLiteral("なし");
    if (knownReasons.contains(*reason))
        return *reason;
    return QStringLiteral("未知の理由（本文省略）");
}

} // namespace WebSocketMessages
