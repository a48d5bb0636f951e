/*
 * Turns comments into a queue of utterances and plays them one after another, driven by a
 * repeating timer. enqueue() rewrites and screens a comment, then appends it with its own loader,
 * without requesting audio yet. A dequeue() tick first starts at most one load ahead; then, if
 * nothing sounds or is awaited, it takes the head of the queue and plays it or listens to its
 * loader. Loaded audio goes to the audio output, a failed load to the system voice. The mutex
 * guards what enqueue() shares with the tick, and a generation number silences listeners set
 * before a stop.
 */
#include "SpeechManager.h"

#include "AudioCacher.h"
#include "AudioLoader.h"
#include "Extensions/FloatText.h"
#include "Extensions/GraphemeCount.h"
#include "Infrastructures/Logger.h"
#include "Infrastructures/SinkAudioOutput.h"
#include "Infrastructures/SettingsKeys.h"
#include "Infrastructures/UserDefaults.h"
#include "Managers/VoicevoxWrapper/VoicevoxWrapper.h"
#include "SpeechTextRewriter.h"

#include <QPointer>
#include <algorithm>

namespace {

const QString nameSeparator = QStringLiteral("、");

// Fills only the members left empty, so a caller can replace one and keep the real others. The
// default factory creates a new engine wrapper for each loader, while all of them share one cache.
SpeechManager::Environment completed(SpeechManager::Environment environment)
{
    if (!environment.makeAudioLoader) {
        environment.makeAudioLoader = [](const QString &text) -> std::shared_ptr<AudioLoaderType> {
            return AudioLoader::create(text, VoicevoxWrapper::create(), AudioCacher::shared(),
                                       SpeechManager::maxTextLengthForEnablingCache);
        };
    }
    if (!environment.audioOutput)
        environment.audioOutput = std::make_shared<SinkAudioOutput>();
    if (!environment.systemVoice)
        environment.systemVoice = &SystemVoice::shared();
    return environment;
}

qsizetype totalLength(const QList<Speech> &speeches)
{
    qsizetype total = 0;
    for (const Speech &speech : speeches)
        total += graphemeCount(speech.text);
    return total;
}

bool isInState(const Speech &speech, AudioLoaderState::Kind kind)
{
    return speech.audioLoader->state().is(kind);
}

} // namespace

SpeechManager::SpeechManager(QObject *parent)
    : SpeechManager(Environment{}, parent)
{
}

// The timer is connected but not started. The stored volume goes through setVoiceVolume(), so it
// is clamped like one set later.
SpeechManager::SpeechManager(Environment environment, QObject *parent)
    : QObject(parent)
{
    environment = completed(std::move(environment));
    m_makeAudioLoader = std::move(environment.makeAudioLoader);
    m_audioOutput = std::move(environment.audioOutput);
    m_systemVoice = environment.systemVoice;
    m_timer.setInterval(dequeueInterval);
    connect(&m_timer, &QTimer::timeout, this, &SpeechManager::dequeue);
    setVoiceVolume(UserDefaults::standard().value(SettingsKeys::commentSpeechVolume));
    setVoiceSpeaker(UserDefaults::standard().value(SettingsKeys::commentSpeechVoicevoxSpeaker));
}

SpeechManager::~SpeechManager()
{
    LOG_DEBUG(QString());
}

void SpeechManager::setVoiceVolume(int volume)
{
    m_voiceVolume.value = std::clamp(volume, 0, 100);
    LOG_DEBUG(QStringLiteral("set volume: ") + m_voiceVolume.text());
}

void SpeechManager::setVoiceSpeaker(int speaker)
{
    m_voiceSpeaker = speaker;
    LOG_DEBUG(QStringLiteral("set speaker: %1").arg(speaker));
}

// Passing `this` as the context object makes Qt discard a body still queued when the manager is
// destroyed, so the lambdas can capture `this`.
void SpeechManager::postToMainThread(std::function<void()> body)
{
    // Always posted, also from the main thread, so that starts and stops take
    // effect strictly in the order they were asked for.
    QMetaObject::invokeMethod(this, std::move(body), Qt::QueuedConnection);
}

// A second start while running returns early; QTimer::start() would otherwise restart the current
// interval and delay the next tick.
void SpeechManager::startManager()
{
    postToMainThread([this] {
        if (m_timer.isActive())
            return;
        m_timer.start();
        LOG_DEBUG(QStringLiteral("started speech manager."));
    });
}

// The voice speed is not reset here; updateVoiceSpeed() lets it fall once an utterance is taken
// with nothing waiting behind it.
void SpeechManager::stopManager()
{
    postToMainThread([this] {
        m_timer.stop();
        {
            std::lock_guard lock(m_mutex);
            m_speechQueue.clear();
            m_recentSpeechTexts.clear();
            m_trashQueue.clear();
            m_activeSpeech.reset();
        }
        // Audio still being loaded for this run must neither sound later nor
        // hold back the next run.
        ++m_runGeneration;
        m_waitingExclusiveAudioLoadCompletion = false;
        LOG_DEBUG(QStringLiteral("stopped speech manager."));
    });
}

bool SpeechManager::isStarted() const
{
    return m_timer.isActive();
}

// Leaves out the utterance being spoken or awaited, since dequeue() has already taken it off the
// queue.
QStringList SpeechManager::queuedTexts() const
{
    std::lock_guard lock(m_mutex);
    QStringList texts;
    for (const Speech &speech : m_speechQueue)
        texts << speech.text;
    return texts;
}

VoiceSpeed SpeechManager::voiceSpeed() const
{
    std::lock_guard lock(m_mutex);
    return m_voiceSpeed;
}

VoiceVolume SpeechManager::voiceVolume() const
{
    return m_voiceVolume;
}

int SpeechManager::voiceSpeaker() const
{
    return m_voiceSpeaker;
}

// The length limits apply to the comment alone, as the name is put in front after screening. The
// text is remembered after the screening, or each comment would match itself. What is remembered
// is the rewritten comment, even when a notice is read in its place.
void SpeechManager::enqueue(const QString &comment, const std::optional<QString> &name, bool remembersText)
{
    const QString rewritten = SpeechTextRewriter::rewrite(comment);
    std::lock_guard lock(m_mutex);
    // The duplicate test compares rewritten comments with rewritten comments,
    // so a name read before a comment does not hide its repetition.
    const QString screened = m_screen.screen(rewritten, m_recentSpeechTexts);
    const bool hasName = name && !name->isEmpty();
    appendSpeech(hasName ? *name + nameSeparator + screened : screened);
    if (remembersText)
        recordSpeechText(rewritten);
    resetQueueIfOverflowed();
}

void SpeechManager::appendSpeech(const QString &text)
{
    m_speechQueue.append(Speech{text, m_makeAudioLoader(text)});
}

void SpeechManager::recordSpeechText(const QString &text)
{
    m_recentSpeechTexts.append(text);
    while (m_recentSpeechTexts.size() > rememberedTextCount)
        m_recentSpeechTexts.removeFirst();
}

// Thirty utterances may wait. The 31st moves all 31 to the trash queue and leaves the reset notice
// alone in the queue, at the default speed. The trash is kept because preloadAudio() must still
// see a load in progress there before it starts another.
void SpeechManager::resetQueueIfOverflowed()
{
    if (m_speechQueue.size() <= maximumQueuedCount)
        return;
    m_trashQueue = std::exchange(m_speechQueue, {});
    m_voiceSpeed = VoiceSpeed{};
    appendSpeech(resetNotice);
}

void SpeechManager::dequeue()
{
    std::lock_guard lock(m_mutex);
    logAudioQueue();
    // Comes before the busy test so that loading goes on while an utterance sounds.
    preloadAudio();
    if (m_waitingExclusiveAudioLoadCompletion || m_audioOutput->isPlaying() || m_systemVoice->isSpeaking()
        || m_speechQueue.isEmpty())
        return;

    // Taken off first, because updateVoiceSpeed() counts what remains as waiting. The active copy
    // keeps the loader alive while its audio is awaited; without an owner, AudioLoader drops the
    // engine's answer. The speed is updated before any load below, since startLoad() reads it.
    const Speech speech = m_speechQueue.takeFirst();
    m_activeSpeech = speech;
    updateVoiceSpeed(speech);
    LOG_DEBUG(QStringLiteral("Q:[%1] ").arg(m_speechQueue.size()) + QStringLiteral("Act:[")
              + speech.audioLoader->state().text() + QStringLiteral("] ") + QStringLiteral("Sp:[")
              + m_voiceSpeed.text() + QStringLiteral("/") + shortestFloatText(m_voiceSpeed.engineSpeedScale())
              + QStringLiteral("/") + shortestFloatText(m_voiceSpeed.systemRate()) + QStringLiteral("] ")
              + QStringLiteral("Tx:[") + speech.text + QStringLiteral("]"));

    const AudioLoaderState state = speech.audioLoader->state();
    switch (state.kind()) {
    case AudioLoaderState::Kind::loaded:
    case AudioLoaderState::Kind::failed:
        play(speech.text, state);
        return;
    // Loading starts before the listener is set, so the listener's immediate first call already
    // reports `loading` and blocks further ticks, or reports `loaded` on a cache hit and plays
    // within this tick.
    case AudioLoaderState::Kind::notLoaded:
        startLoad(speech);
        awaitAudio(speech);
        return;
    case AudioLoaderState::Kind::loading:
        awaitAudio(speech);
        return;
    }
}

// One hundredth of the graphemes in this and all waiting utterances, held between 1 and 2: 60 give
// 1.0, 150 give 1.5, 250 give 2.0. If the speed was 1.5 and the total drops to 120 with text still
// waiting, it stays 1.5 instead of falling to 1.2.
void SpeechManager::updateVoiceSpeed(const Speech &next)
{
    const qsizetype waiting = totalLength(m_speechQueue);
    const float total = float(graphemeCount(next.text) + waiting);
    float speed = std::clamp(total / 20.0f / 5.0f, 1.0f, 2.0f);
    // While text is waiting the speed does not fall.
    if (waiting != 0)
        speed = std::max(speed, m_voiceSpeed.value);
    m_voiceSpeed.value = std::clamp(speed, 1.0f, 2.0f);
}

// Speed, volume and speaker are fixed when the load starts. A clip preloaded earlier keeps its old
// values, even if the backlog or the settings change before it plays.
void SpeechManager::startLoad(const Speech &speech)
{
    speech.audioLoader->startLoad(m_voiceSpeed.engineSpeedScale(), m_voiceVolume.engineVolumeScale(),
                                  m_voiceSpeaker);
}

void SpeechManager::awaitAudio(const Speech &speech)
{
    // The listener holds the text, not the Speech: the loader stores the
    // listener, and holding the loader from it would keep both alive forever.
    QPointer<SpeechManager> weakSelf(this);
    const QString text = speech.text;
    const quint64 generation = m_runGeneration;
    speech.audioLoader->setListener([weakSelf, text, generation](const AudioLoaderState &state) {
        LOG_DEBUG(QStringLiteral("Got status update: [") + state.text() + QStringLiteral("]  [") + text
                  + QStringLiteral("]"));
        SpeechManager *self = weakSelf.data();
        if (!self || self->m_runGeneration != generation)
            return;
        // `loading` holds back dequeue(); `loaded` or `failed` releases it. play() ignores the
        // `loading` call, so only the final state makes sound.
        if (!state.is(AudioLoaderState::Kind::notLoaded))
            self->m_waitingExclusiveAudioLoadCompletion = state.is(AudioLoaderState::Kind::loading);
        self->play(text, state);
    });
}

// Keeps to one load at a time: one in progress in the trash, the active utterance or the queue
// ends the call. Otherwise the first utterance not yet loaded is requested, in reading order.
// Failed ones are passed over and later go to the system voice.
void SpeechManager::preloadAudio()
{
    for (const Speech &speech : std::as_const(m_trashQueue)) {
        if (isInState(speech, AudioLoaderState::Kind::loading)) {
            logPreloadStatus(QStringLiteral("Audio load in trash q is in progress for [") + speech.text
                             + QStringLiteral("]."));
            return;
        }
    }
    QList<Speech> candidates;
    if (m_activeSpeech)
        candidates << *m_activeSpeech;
    candidates << m_speechQueue;

    for (const Speech &speech : std::as_const(candidates)) {
        if (isInState(speech, AudioLoaderState::Kind::loading)) {
            logPreloadStatus(QStringLiteral("Audio load is in progress for [") + speech.text + QStringLiteral("]."));
            return;
        }
    }
    const auto loadedCount = std::count_if(candidates.cbegin(), candidates.cend(), [](const Speech &speech) {
        return isInState(speech, AudioLoaderState::Kind::loaded);
    });
    // The active utterance counts too. Five loaded clips still allow another request; six do not.
    if (loadedCount > preloadedEnoughCount) {
        logPreloadStatus(QStringLiteral("Already preloaded enough audio."));
        return;
    }
    const auto next = std::find_if(candidates.cbegin(), candidates.cend(), [](const Speech &speech) {
        return isInState(speech, AudioLoaderState::Kind::notLoaded);
    });
    if (next == candidates.cend()) {
        logPreloadStatus(QStringLiteral("Seems no audio needs to request load."));
        return;
    }
    logPreloadStatus(QStringLiteral("Requesting load for [") + next->text + QStringLiteral("]."));
    // The candidates are copies, but they share their loaders with the queue, so the queued
    // utterance sees this load. No listener is set; later ticks read the loader's state.
    startLoad(*next);
}

void SpeechManager::play(const QString &text, const AudioLoaderState &state)
{
    if (state.is(AudioLoaderState::Kind::loaded))
        playClip(text, state.data());
    else if (state.is(AudioLoaderState::Kind::failed))
        speakWithSynthesizer(text);
}

// Audio that cannot be parsed or is refused by the output is logged and the utterance passed over;
// the system voice is used only for a `failed` load.
void SpeechManager::playClip(const QString &text, const QByteArray &bytes)
{
    QString error;
    const auto clip = WavAudio::parse(bytes, &error);
    if (!clip) {
        LOG_ERROR(QStringLiteral("unplayable audio for [") + text + QStringLiteral("]: ") + error);
        return;
    }
    if (!m_audioOutput->play(*clip))
        LOG_ERROR(QStringLiteral("audio output refused [") + text + QStringLiteral("]"));
}

void SpeechManager::speakWithSynthesizer(const QString &text)
{
    // dequeue() may already hold the mutex when it gets here through play(), and voiceSpeed()
    // locks it again, which is why the mutex is recursive.
    const VoiceSpeed speed = voiceSpeed();
    m_systemVoice->speak(text, speed.systemRate(), m_voiceVolume.systemVolume());
}

// Ticks come four times a second, so a message is written only when it differs from the previous
// one.
void SpeechManager::logAudioQueue()
{
    const QString message = QStringLiteral("speechQueueCount: %1, speed: ").arg(m_speechQueue.size())
        + m_voiceSpeed.text();
    if (message != m_previousSpeechQueueLogMessage)
        LOG_DEBUG(message);
    m_previousSpeechQueueLogMessage = message;
}

void SpeechManager::logPreloadStatus(const QString &message)
{
    if (message != m_previousPreloadStatusMessage)
        LOG_DEBUG(message);
    m_previousPreloadStatusMessage = message;
}
