/*
 * Parses the engine's speaker list strictly: the bytes become a JSON document, each array element
 * goes through decodeSpeaker, and each of its styles through decodeStyle. A helper reports failure
 * as an empty optional and its caller passes that up, so the result is a complete list or nothing.
 * An empty array is valid and gives an empty list.
 */
#include "VoicevoxSpeakerResponse.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <limits>

namespace {

std::optional<QString> stringMember(const QJsonObject &object, const char *key)
{
    // A missing key yields an undefined value, which fails the type test just as a wrong type
    // does.
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

std::optional<int> intMember(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // JSON numbers arrive as doubles: 3.0 is accepted as 3, while 3.5 and 3000000000 are refused.
    // The range test must come before the cast, because converting an out-of-range double to int
    // is undefined behaviour.
    if (number != std::trunc(number) || number < std::numeric_limits<int>::min()
        || number > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(number);
}

std::optional<VoicevoxSpeakerStyle> decodeStyle(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const auto id = intMember(object, "id");
    const auto name = stringMember(object, "name");
    if (!id || !name)
        return std::nullopt;
    return VoicevoxSpeakerStyle{*id, *name};
}

std::optional<VoicevoxSpeakerResponse> decodeSpeaker(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const auto name = stringMember(object, "name");
    const QJsonValue styles = object.value(QLatin1String("styles"));
    // Absent styles fail the speaker, but an empty array passes and leaves a speaker without
    // styles.
    if (!name || !styles.isArray())
        return std::nullopt;
    VoicevoxSpeakerResponse speaker{*name, {}};
    for (const QJsonValue &styleValue : styles.toArray()) {
        const auto style = decodeStyle(styleValue);
        if (!style)
            return std::nullopt;
        speaker.styles.append(*style);
    }
    return speaker;
}

} // namespace

std::optional<QList<VoicevoxSpeakerResponse>> VoicevoxSpeakerResponse::decodeList(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<VoicevoxSpeakerResponse> speakers;
    for (const QJsonValue &value : document.array()) {
        const auto speaker = decodeSpeaker(value);
        if (!speaker)
            return std::nullopt;
        speakers.append(*speaker);
    }
    return speakers;
}
