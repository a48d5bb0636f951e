#pragma once

// Reads the comments of one main window aloud, one utterance at a time.
//
// Public API (main window and application shell):
//   SpeechManager manager;                       // main thread; starts stopped
//   manager.startManager();                      // begin reading (0.25 s ticks)
//   manager.stopManager();                       // stop and forget everything queued
//   manager.enqueue(text, name, remembersText);  // any thread
//   manager.setVoiceVolume(0..100);              // main thread
//   manager.setVoiceSpeaker(styleId);            // main thread, engine style id
//
// startManager() and stopManager() run on the main thread in call order
// (posted there), so a quick off-on always ends started. After stopManager()
// no audio of an earlier utterance starts sounding, even when it arrives later;
// what already sounds is not cut off.
//
// enqueue() takes a raw comment text, an optional name read before it ("name、
// comment") and whether the comment takes part in the duplicate test of later
// comments (true for ordinary comments, false for gift and ad texts). The
// comment is rewritten for reading and may be replaced by "コメント省略" (too
// long, too many emoji or line breaks, long runs of one kanji or of digits) or
// "コメント重複" (a recent comment of more than 10 characters repeated). When
// more than 30 utterances wait, the queue is dropped for "読み上げリセット".
//
// Audio comes from the speech engine (ServiceHosts::speechEngineKey); when the
// engine fails, the shared system voice speaks instead. The reading speed rises
// from 1.0 to 2.0 with the backlog.

#include "AudioLoaderType.h"
#include "Infrastructures/AudioOutput.h"
#include "Infrastructures/SystemVoice.h"
#include "Speech.h"
#include "SpeechCommentScreen.h"
#include "VoiceLevels.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class SpeechManager : public QObject
{
    Q_OBJECT
public:
    using AudioLoaderFactory = std::function<std::shared_ptr<AudioLoaderType>(const QString &text)>;

    // What the manager speaks through. Every member left empty gets the real
    // one: loaders over the speech engine and the shared audio cache, the
    // default sound device, the shared system voice.
    struct Environment
    {
        AudioLoaderFactory makeAudioLoader;
        std::shared_ptr<AudioOutput> audioOutput;
        SystemVoice *systemVoice = nullptr;
    };

    static constexpr int maximumQueuedCount = 30;
    static constexpr int rememberedTextCount = 50;
    static constexpr int preloadedEnoughCount = 5;
    static constexpr int maxTextLengthForEnablingCache = 10;
    static constexpr std::chrono::milliseconds dequeueInterval{250};
    static inline const QString resetNotice = QStringLiteral("読み上げリセット");

    // Reads "CommentSpeechVolume" and "CommentSpeechVoicevoxSpeaker" from the
    // user defaults. Create on the main thread.
    explicit SpeechManager(QObject *parent = nullptr);
    SpeechManager(Environment environment, QObject *parent = nullptr);
    ~SpeechManager() override;

    void setVoiceVolume(int volume);
    void setVoiceSpeaker(int speaker);

    void startManager();
    void stopManager();

    void enqueue(const QString &comment, const std::optional<QString> &name, bool remembersText);

    // One tick: preloads ahead and starts the next utterance when nothing
    // sounds. The timer calls it; tests may call it directly.
    void dequeue();

    bool isStarted() const;
    QStringList queuedTexts() const;
    VoiceSpeed voiceSpeed() const;
    VoiceVolume voiceVolume() const;
    int voiceSpeaker() const;

private:
    void appendSpeech(const QString &text);
    void recordSpeechText(const QString &text);
    void resetQueueIfOverflowed();
    void updateVoiceSpeed(const Speech &next);
    void preloadAudio();
    void startLoad(const Speech &speech);
    void awaitAudio(const Speech &speech);
    void play(const QString &text, const AudioLoaderState &state);
    void playClip(const QString &text, const QByteArray &bytes);
    void speakWithSynthesizer(const QString &text);
    void logAudioQueue();
    void logPreloadStatus(const QString &message);
    void postToMainThread(std::function<void()> body);

    mutable std::recursive_mutex m_mutex; // guards the queues, the speed and the remembered texts
    QList<Speech> m_speechQueue;
    std::optional<Speech> m_activeSpeech;
    QStringList m_recentSpeechTexts;
    QList<Speech> m_trashQueue;
    VoiceSpeed m_voiceSpeed;

    // Main thread only from here on.
    VoiceVolume m_voiceVolume;
    int m_voiceSpeaker = 0;
    QTimer m_timer;
    SpeechCommentScreen m_screen;
    AudioLoaderFactory m_makeAudioLoader;
    std::shared_ptr<AudioOutput> m_audioOutput;
    SystemVoice *m_systemVoice;
    bool m_waitingExclusiveAudioLoadCompletion = false;
    // Raised by every stop: a listener of an earlier run never sounds its audio.
    quint64 m_runGeneration = 0;
    QString m_previousSpeechQueueLogMessage;
    QString m_previousPreloadStatusMessage;
};
