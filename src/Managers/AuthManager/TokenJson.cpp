/*
 * Converts the account token between its struct and two JSON forms: the server's answer with
 * snake_case keys, and the stored form with the struct's own camelCase names. Both decoders share
 * one field reader and differ only in the key style, so a field added to the struct has to be
 * added to decodeToken and StoredToken::encode alike.
 */
#include "TokenJson.h"

#include "Infrastructures/JsonFields.h"

#include <QJsonDocument>

namespace {

std::optional<AuthManagerToken> decodeToken(const QByteArray &json, JsonFields::KeyStyle style)
{
    const std::optional<QJsonObject> object = JsonFields::parseObject(json, style);
    if (!object)
        return std::nullopt;
    JsonFields fields(*object);
    AuthManagerToken token;
    token.accessToken = fields.string("accessToken");
    token.tokenType = fields.string("tokenType");
    token.expiresIn = fields.integer("expiresIn");
    token.scope = fields.string("scope");
    token.refreshToken = fields.string("refreshToken");
    token.idToken = fields.optionalString("idToken");
    // One check covers all the reads above, so a partly filled token never leaves this function.
    if (!fields.ok())
        return std::nullopt;
    return token;
}

} // namespace

namespace TokenResponse {

std::optional<AuthManagerToken> decode(const QByteArray &json)
{
    return decodeToken(json, JsonFields::KeyStyle::convertFromSnakeCase);
}

} // namespace TokenResponse

namespace StoredToken {

QByteArray encode(const AuthManagerToken &token)
{
    QJsonObject object{
        {QStringLiteral("accessToken"), token.accessToken},
        {QStringLiteral("tokenType"), token.tokenType},
        {QStringLiteral("expiresIn"), qint64(token.expiresIn)},
        {QStringLiteral("scope"), token.scope},
        {QStringLiteral("refreshToken"), token.refreshToken},
    };
    // Without an id token the key is left out rather than written as null.
    if (token.idToken)
        object.insert(QStringLiteral("idToken"), *token.idToken);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<AuthManagerToken> decode(const QByteArray &json)
{
    return decodeToken(json, JsonFields::KeyStyle::exact);
}

} // namespace StoredToken
