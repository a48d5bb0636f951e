/*
 * Runs a local HTTP server with standing answers for the speaker list, the audio query and the
 * synthesis, and enters its address in the application's settings. The audio query echoes the
 * requested text, so a test can follow one text through the exchange.
 */
#include "FakeSpeechEngine.h"

#include "Infrastructures/ServiceHosts.h"
#include "Infrastructures/UserDefaults.h"
#include "SpeechFakes.h"

#include <QJsonArray>
#include <QJsonDocument>

FakeSpeechEngine::FakeSpeechEngine()
{
    // Create this object before the client reads the setting, or the client will use another
    // address.
    UserDefaults::standard().setValue(QString::fromLatin1(ServiceHosts::speechEngineKey), m_server.origin());
    // The second speaker has no speaker_uuid or version, so a client must manage without them, and
    // 0 occurs as a style id.
    speakers().always(FakeHttpResponse::json(200, R"([
        {"name":"四国めたん","speaker_uuid":"x","styles":[{"name":"ノーマル","id":2},{"name":"あまあま","id":0}],"version":"0.14.1"},
        {"name":"ずんだもん","styles":[{"name":"ノーマル","id":3}]}
    ])"));
    audioQuery().handle([](const FakeHttpRequest &request) {
        // FullyDecoded turns every percent escape back into its character, so the echoed text
        // equals the one the client sent.
        const QString text = request.query.queryItemValue(QStringLiteral("text"), QUrl::FullyDecoded);
        return FakeHttpResponse::json(200, QJsonDocument(audioQueryFor(text)).toJson(QJsonDocument::Compact));
    });
    synthesis().always(FakeHttpResponse::bytes(200, clip(), "audio/wav"));
}

FakeSpeechEngine::~FakeSpeechEngine()
{
    UserDefaults::standard().removeValue(QString::fromLatin1(ServiceHosts::speechEngineKey));
}

QJsonObject FakeSpeechEngine::audioQueryFor(const QString &text)
{
    return QJsonObject{
        {QStringLiteral("accent_phrases"),
         QJsonArray{QJsonObject{{QStringLiteral("moras"), QJsonArray{}}, {QStringLiteral("accent"), 1},
                                {QStringLiteral("pause_mora"), QJsonValue::Null}}}},
        {QStringLiteral("speedScale"), 1.0},
        {QStringLiteral("pitchScale"), 0.0},
        {QStringLiteral("intonationScale"), 1.0},
        {QStringLiteral("volumeScale"), 1.0},
        {QStringLiteral("prePhonemeLength"), 0.1},
        {QStringLiteral("outputSamplingRate"), 24000},
        {QStringLiteral("outputStereo"), false},
        {QStringLiteral("kana"), text},
    };
}

QByteArray FakeSpeechEngine::clip()
{
    return makeWavClip(240);
}

FakeHttpResponse FakeSpeechEngine::lostConnection()
{
    // The body breaks off inside a key, so the part that arrives is not valid JSON either.
    return FakeHttpResponse::stream(200, "application/json").chunk("{\"accent_").closeAbruptly();
}

void FakeSpeechEngine::stop()
{
    m_server.stopListening();
}
