#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// One style of an engine speaker, as the engine lists it.
struct VoicevoxSpeakerStyle
{
    int id = 0;
    QString name;
};

// One element of the engine's "/speakers" answer. Keys other than "name" and
// "styles" are ignored.
struct VoicevoxSpeakerResponse
{
    QString name;
    QList<VoicevoxSpeakerStyle> styles;

    // The whole list, or nothing when the body is not a JSON array of such
    // objects: one malformed element fails the list.
    static std::optional<QList<VoicevoxSpeakerResponse>> decodeList(const QByteArray &json);
};
