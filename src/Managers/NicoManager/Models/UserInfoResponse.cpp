/*
 * Decodes the user-info answer into a struct, or into nothing when the JSON does not parse or a
 * field fails.
 */
#include "UserInfoResponse.h"

std::optional<UserInfoResponse> UserInfoResponse::decode(const QByteArray &json)
{
    // Keys are converted before the look-up, so "updated_at" is found as "updatedAt" below.
    const std::optional<QJsonObject> root = JsonFields::parseObject(json, JsonFields::KeyStyle::convertFromSnakeCase);
    if (!root)
        return std::nullopt;
    JsonFields fields(*root);
    UserInfoResponse response;
    response.sub = fields.string("sub");
    response.nickname = fields.string("nickname");
    response.profile = fields.url("profile");
    response.picture = fields.url("picture");
    response.gender = fields.optionalString("gender");
    response.zoneinfo = fields.optionalString("zoneinfo");
    response.updatedAt = fields.integer("updatedAt");
    // One check after the last read covers all of them.
    if (!fields.ok())
        return std::nullopt;
    return response;
}
