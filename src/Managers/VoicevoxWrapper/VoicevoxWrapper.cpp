/*
 * Turns a request for the speaker list or for one utterance into HTTP exchanges with the speech
 * engine, and gives the caller either the result or a mapped error. An utterance takes two
 * exchanges in turn: /audio_query answers with a JSON query, whose speed and volume are
 * overwritten before it is posted to /synthesis for the audio. All exchanges go through send(),
 * which moves them to the main thread and refers to the client only weakly. The caller must
 * therefore hold the client until its completion runs, across both exchanges of an utterance.
 */
#include "VoicevoxWrapper.h"

#include "Extensions/FloatText.h"
#include "Extensions/NumberText.h"
#include "Infrastructures/Http/HttpError.h"
#include "Infrastructures/Http/HttpSession.h"
#include "Infrastructures/Logger.h"
#include "Infrastructures/MainThread.h"
#include "Infrastructures/ServiceHosts.h"
#include "VoicevoxSpeakerResponse.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace {

QUrl engineUrl(const QString &path, const QByteArray &encodedQuery)
{
    QUrl url = ServiceHosts::url(ServiceHosts::speechEngineKey, path);
    // The query must arrive already percent-encoded: StrictMode takes it as written and does not
    // repair malformed input.
    url.setQuery(QString::fromLatin1(encodedQuery), QUrl::StrictMode);
    return url;
}

// The engine's own answers count only with a body: an empty one (204 or a
// bare 200) carries no speakers, no query and no audio.
ErrorPtr failureOf(const HttpCompletion &completion)
{
    // A reported error wins over the empty-body check, so its cause reaches mapError().
    if (completion.error)
        return completion.error;
    if (completion.data.isEmpty())
        return HttpError::responseValidationFailed(QStringLiteral("empty response body"));
    return {};
}

QString errorText(const ErrorPtr &error)
{
    return error ? error->description() : QString();
}

// The JSON number that reads as the Float's shortest text (1.35, not
// 1.35000002384...).
double jsonNumber(float value)
{
    return shortestFloatText(value).toDouble();
}

// One connection pool for every client of the engine, made on the main
// thread at the first request.
const std::shared_ptr<HttpSession> &engineSession()
{
    // Reached only from the closure that send() runs on the main thread, and only when the client
    // was given no session of its own.
    static const std::shared_ptr<HttpSession> session = HttpSession::create();
    return session;
}

// A failed exchange of an utterance is logged with its text and completes the
// request with the mapped error.
bool completedAsFailed(const HttpCompletion &completion, const VoicevoxWrapperType::AudioConfiguration &config,
                       const std::function<void(const VoicevoxWrapperType::AudioResult &)> &done)
{
    // A true return means `done` has already been called; the handler must then return at once, or
    // the request would complete twice.
    const ErrorPtr error = failureOf(completion);
    if (!error)
        return false;
    LOG_ERROR(QStringLiteral("[") + config.text + QStringLiteral("] ") + errorText(error));
    done(VoicevoxWrapper::mapError(error));
    return true;
}

} // namespace

std::shared_ptr<VoicevoxWrapper> VoicevoxWrapper::create(double timeoutSeconds, std::shared_ptr<HttpSession> session)
{
    // The constructor is private, so std::make_shared could not reach it.
    return std::shared_ptr<VoicevoxWrapper>(new VoicevoxWrapper(timeoutSeconds, std::move(session)));
}

VoicevoxWrapper::VoicevoxWrapper(double timeoutSeconds, std::shared_ptr<HttpSession> session)
    : m_timeoutSeconds(timeoutSeconds)
    , m_session(std::move(session))
{
}

VoicevoxWrapper::~VoicevoxWrapper()
{
    LOG_DEBUG(QString());
}

void VoicevoxWrapper::requestSpeakers(std::function<void(const SpeakersResult &)> completion)
{
    HttpRequest request = HttpRequest::get(engineUrl(QStringLiteral("/speakers"), {}));
    request.headers.set("Content-Type", "application/json");
    request.maximumBodySize = maximumJsonAnswerSize;
    // The closure captures the completion but not `this`; send() passes in the client once it
    // knows that it still exists.
    send(std::move(request), [completion](VoicevoxWrapper &self, const HttpCompletion &answer) {
        self.handleSpeakersResponse(answer, completion);
    });
}

void VoicevoxWrapper::handleSpeakersResponse(const HttpCompletion &completion,
                                             const std::function<void(const SpeakersResult &)> &done)
{
    if (const ErrorPtr error = failureOf(completion)) {
        LOG_ERROR(errorText(error));
        done(mapError(error));
        return;
    }
    const auto speakers = VoicevoxSpeakerResponse::decodeList(completion.data);
    if (!speakers) {
        done(VoicevoxWrapperError::internal);
        return;
    }
    // A list without entries is still a success and completes with an empty list, not an error.
    done(flattenSpeakers(*speakers));
}

// A speaker "A" with styles 2 "x" and 5 "y" becomes "A - x [2]" and "A - y [5]". A speaker without
// styles adds nothing. The id keeps entries apart when speaker and style names coincide.
QList<VoicevoxSpeaker> VoicevoxWrapper::flattenSpeakers(const QList<VoicevoxSpeakerResponse> &speakers)
{
    QList<VoicevoxSpeaker> result;
    for (const VoicevoxSpeakerResponse &speaker : speakers) {
        for (const VoicevoxSpeakerStyle &style : speaker.styles) {
            result.append({style.id, speaker.name + QStringLiteral(" - ") + style.name + QStringLiteral(" [")
                                         + QString::number(style.id) + QStringLiteral("]")});
        }
    }
    return result;
}

void VoicevoxWrapper::requestAudioQuery(const AudioConfiguration &config,
                                        std::function<void(const AudioResult &)> completion)
{
    LOG_DEBUG(config.text + QStringLiteral(", ") + shortestFloatText(config.speedScale) + QStringLiteral(", ")
              + QString::number(config.speaker));
    const QByteArray query = "text=" + percentEncodedQueryValue(config.text) + "&speaker="
        + QByteArray::number(config.speaker);
    // The parameters travel in the address; this POST is given no body.
    HttpRequest request = HttpRequest::post(engineUrl(QStringLiteral("/audio_query"), query));
    request.maximumBodySize = maximumJsonAnswerSize;
    send(std::move(request), [config, completion](VoicevoxWrapper &self, const HttpCompletion &answer) {
        self.handleAudioQueryResponse(answer, config, completion);
    });
}

void VoicevoxWrapper::handleAudioQueryResponse(const HttpCompletion &completion, const AudioConfiguration &config,
                                               const std::function<void(const AudioResult &)> &done)
{
    if (completedAsFailed(completion, config, done))
        return;
    const QJsonDocument document = QJsonDocument::fromJson(completion.data);
    // False for unparsable bytes, which give a null document, as well as for a JSON array.
    if (!document.isObject()) {
        LOG_DEBUG(QStringLiteral("Failed to parse audio query data. ") + NumberText::byteCountText(completion.data.size()));
        done(VoicevoxWrapperError::internal);
        return;
    }
    // JSON has no infinity or NaN: Qt would write null in its place, and the
    // engine would read a query nobody asked for.
    if (!std::isfinite(config.speedScale) || !std::isfinite(config.volumeScale)) {
        LOG_DEBUG(QStringLiteral("Failed to make audio query data. ") + NumberText::byteCountText(completion.data.size()));
        done(VoicevoxWrapperError::internal);
        return;
    }
    QJsonObject query = document.object();
    // insert() replaces the value under an existing key, so the engine's own speed and volume give
    // way while its other keys are passed on.
    query.insert(QStringLiteral("speedScale"), jsonNumber(config.speedScale));
    query.insert(QStringLiteral("volumeScale"), jsonNumber(config.volumeScale));
    // `done` is handed on rather than called here; the synthesis answer completes the request.
    requestSynthesis(QJsonDocument(query).toJson(QJsonDocument::Compact), config, done);
}

void VoicevoxWrapper::requestSynthesis(const QByteArray &data, const AudioConfiguration &config,
                                       std::function<void(const AudioResult &)> done)
{
    HttpRequest request = HttpRequest::post(
        engineUrl(QStringLiteral("/synthesis"), "speaker=" + QByteArray::number(config.speaker)), data);
    request.headers.set("Content-Type", "application/json");
    // At about 48 KB a second, 32 MB leaves room for roughly eleven minutes of speech.
    request.maximumBodySize = maximumAudioSize;
    send(std::move(request), [config, done](VoicevoxWrapper &self, const HttpCompletion &answer) {
        self.handleSynthesisResponse(answer, config, done);
    });
}

void VoicevoxWrapper::handleSynthesisResponse(const HttpCompletion &completion, const AudioConfiguration &config,
                                              const std::function<void(const AudioResult &)> &done)
{
    if (completedAsFailed(completion, config, done))
        return;
    LOG_DEBUG(QStringLiteral("[") + config.text + QStringLiteral("] [") + NumberText::byteCountText(completion.data.size())
              + QStringLiteral("]"));
    done(completion.data);
}

void VoicevoxWrapper::send(HttpRequest request, std::function<void(VoicevoxWrapper &, const HttpCompletion &)> handler)
{
    // Set on each request separately: both exchanges of an utterance get the full time, 60 seconds
    // each by default.
    request.timeoutInterval = m_timeoutSeconds;
    // Works only while a shared pointer owns the client, which create() ensures; otherwise the
    // weak pointer would be empty and every answer dropped.
    std::weak_ptr<VoicevoxWrapper> weakSelf = weak_from_this();
    // The session is copied into the closure because the client may be gone by the time the main
    // thread runs it; the request is sent even then.
    auto start = [weakSelf, session = m_session, request = std::move(request), handler = std::move(handler)] {
        LOG_DEBUG(request.curlDescription());
        // The session and its network objects live on the main thread.
        auto task = (session ? session : engineSession())->request(request);
        task->onComplete([weakSelf, handler](const HttpCompletion &completion) {
            // The locked pointer keeps the client alive until the handler returns, even if the
            // completion releases the caller's last reference.
            if (const auto self = weakSelf.lock())
                handler(*self, completion);
        });
    };
    MainThread::run(std::move(start));
}

VoicevoxWrapperError VoicevoxWrapper::mapError(const ErrorPtr &error)
{
    const ErrorPtr systemError = sessionTaskSystemError(error);
    // Codes are compared only within the URL error domain, as the same number could mean something
    // else in another. Errors without an underlying system error fall through to `internal`.
    if (systemError && systemError->domain() == QLatin1String(UrlError::domain)) {
        if (systemError->code() == UrlError::cannotConnectToHost)
            return VoicevoxWrapperError::couldNotConnect;
        if (systemError->code() == UrlError::networkConnectionLost)
            return VoicevoxWrapperError::lostConnection;
    }
    return VoicevoxWrapperError::internal;
}

QByteArray VoicevoxWrapper::percentEncodedQueryValue(const QString &text)
{
    // Escaping "&", "+" and "#" keeps the comment from ending or altering the text parameter:
    // "a&b+c" becomes "a%26b%2Bc", and "あ" becomes "%E3%81%82".
    return QUrl::toPercentEncoding(text, "/?");
}
