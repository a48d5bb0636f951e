/*
 * Decodes the nickname answer, whose fields lie in a nested "data" object.
 */
#include "UserNickname.h"

std::optional<UserNickname> UserNickname::decode(const QByteArray &json)
{
    const std::optional<QJsonObject> root = JsonFields::parseObject(json, JsonFields::KeyStyle::exact);
    if (!root)
        return std::nullopt;
    JsonFields fields(*root);
    JsonFields data(fields.object("data"));
    UserNickname response;
    response.data.id = data.string("id");
    response.data.nickname = data.string("nickname");
    // Each reader keeps its own failure state, so both have to be checked.
    if (!fields.ok() || !data.ok())
        return std::nullopt;
    return response;
}
