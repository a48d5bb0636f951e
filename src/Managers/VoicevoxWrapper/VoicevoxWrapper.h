#pragma once

#include "VoicevoxWrapperType.h"
#include "Infrastructures/AppError.h"

#include <QByteArray>
#include <memory>

class HttpSession;
struct HttpCompletion;
struct HttpRequest;
struct VoicevoxSpeakerResponse;

// The client of the local speech engine (the address is the setting
// ServiceHosts::speechEngineKey, by default http://127.0.0.1:50021). Keeps no
// state: make one per job. Requests go out from the main thread whatever
// thread asks; an answer that arrives after the client was released is
// dropped without a completion.
class VoicevoxWrapper : public VoicevoxWrapperType, public std::enable_shared_from_this<VoicevoxWrapper>
{
public:
    static constexpr double defaultTimeoutSeconds = 60.0;
    // The speaker list and an audio query are small JSON documents; a clip
    // is 16-bit audio, about 48 KB for each second of speech.
    static constexpr qint64 maximumJsonAnswerSize = 4 * 1024 * 1024;
    static constexpr qint64 maximumAudioSize = 32 * 1024 * 1024;

    // Always held by shared pointer: answers find the client through a weak one.
    // `session` carries the requests; null: the connection pool every client
    // of the engine shares.
    static std::shared_ptr<VoicevoxWrapper> create(double timeoutSeconds = defaultTimeoutSeconds,
                                                   std::shared_ptr<HttpSession> session = {});
    ~VoicevoxWrapper() override;

    void requestSpeakers(std::function<void(const SpeakersResult &)> completion) override;
    void requestAudioQuery(const AudioConfiguration &config,
                           std::function<void(const AudioResult &)> completion) override;

    // One item per style, in answer order: "speaker - style [id]".
    static QList<VoicevoxSpeaker> flattenSpeakers(const QList<VoicevoxSpeakerResponse> &speakers);
    static VoicevoxWrapperError mapError(const ErrorPtr &error);
    // UTF-8, upper-case hexadecimal; letters, digits and "-._~/?" stay as they are.
    static QByteArray percentEncodedQueryValue(const QString &text);

private:
    VoicevoxWrapper(double timeoutSeconds, std::shared_ptr<HttpSession> session);

    void send(HttpRequest request, std::function<void(VoicevoxWrapper &, const HttpCompletion &)> handler);
    void handleSpeakersResponse(const HttpCompletion &completion,
                                const std::function<void(const SpeakersResult &)> &done);
    void handleAudioQueryResponse(const HttpCompletion &completion, const AudioConfiguration &config,
                                  const std::function<void(const AudioResult &)> &done);
    void requestSynthesis(const QByteArray &data, const AudioConfiguration &config,
                          std::function<void(const AudioResult &)> done);
    void handleSynthesisResponse(const HttpCompletion &completion, const AudioConfiguration &config,
                                 const std::function<void(const AudioResult &)> &done);

    const double m_timeoutSeconds;
    const std::shared_ptr<HttpSession> m_session;
};
