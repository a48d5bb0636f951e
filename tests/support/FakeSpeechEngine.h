#pragma once

#include "FakeHttpServer.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// The local speech engine on loopback: GET /speakers, POST /audio_query and
// POST /synthesis answer as the engine does (the synthesis clip is a short
// WAV of silence). Construction points ServiceHosts::speechEngineKey at it and
// destruction restores the setting. Faults are queued on the routes through
// server().on(...).respond(...) ahead of the standing answers.
class FakeSpeechEngine
{
public:
    FakeSpeechEngine();
    ~FakeSpeechEngine();

    FakeHttpServer &server() { return m_server; }
    FakeHttpRoute &speakers() { return m_server.on("GET", QStringLiteral("/speakers")); }
    FakeHttpRoute &audioQuery() { return m_server.on("POST", QStringLiteral("/audio_query")); }
    FakeHttpRoute &synthesis() { return m_server.on("POST", QStringLiteral("/synthesis")); }

    // The audio query the engine answers for `text`, with members the client
    // must hand back untouched.
    static QJsonObject audioQueryFor(const QString &text);
    static QByteArray clip();

    // Answers meaning "the connection broke during the exchange": headers and
    // part of the body, then the connection closes.
    static FakeHttpResponse lostConnection();

    // Stops listening: every later request is refused.
    void stop();

private:
    FakeHttpServer m_server;
};
