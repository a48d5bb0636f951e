/*
 * Decodes the endpoint answer through one reader for the root and one each for "meta" and "data",
 * and returns it only when all three report success.
 */
#include "WsEndpointResponse.h"

std::optional<WsEndpointResponse> WsEndpointResponse::decode(const QByteArray &json)
{
    const std::optional<QJsonObject> root = JsonFields::parseObject(json, JsonFields::KeyStyle::convertFromSnakeCase);
    if (!root)
        return std::nullopt;
    JsonFields fields(*root);
    WsEndpointResponse response;
    JsonFields meta(fields.object("meta"));
    response.meta = MetaResponse::read(meta);
    JsonFields data(fields.object("data"));
    response.data.url = data.url("url");
    if (!fields.ok() || !meta.ok() || !data.ok())
        return std::nullopt;
    return response;
}
