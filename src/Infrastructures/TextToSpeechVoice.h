#pragma once

#include "Async/Scheduler.h"
#include "SystemVoice.h"

#include <QObject>
#include <QTextToSpeech>
#include <chrono>
#include <memory>
#include <optional>

class TextToSpeechThread;

// The system voice through QTextToSpeech (speech-dispatcher on this desktop),
// set to a Japanese voice when one is installed. The engine runs on a thread
// of its own (TextToSpeechThread), started by the first utterance, so a
// speech service that stops answering never holds the window's thread.
//
// An utterance counts as speaking from its hand-over until the engine reports
// its end, and never longer than its limit (limitFor()): a voice without a
// working sound output begins a text and never ends it. Past the limit the
// utterance is stopped and the next one may start.
class TextToSpeechVoice : public QObject, public SystemVoice
{
    Q_OBJECT
public:
    // How long after the engine took an utterance it may take to begin it;
    // one that has not begun by then no longer holds the queue.
    static constexpr std::chrono::milliseconds startAllowance{2000};
    // An utterance's limit: this much, and limitPerCharacter for each of its
    // characters (a slow pace at the normal rate, well beyond the rates used).
    static constexpr std::chrono::milliseconds limitAllowance{3000};
    static constexpr std::chrono::milliseconds limitPerCharacter{300};

    // `clock` times the limits; the main event loop's scheduler by default.
    explicit TextToSpeechVoice(QObject *parent = nullptr);
    explicit TextToSpeechVoice(std::shared_ptr<Scheduler> clock, QObject *parent = nullptr);
    ~TextToSpeechVoice() override;

    void speak(const QString &text, double rate, double volume) override;
    bool isSpeaking() const override;

    // How long an utterance of `text` may take from its hand-over to its end.
    static std::chrono::milliseconds limitFor(const QString &text);

private:
    struct Utterance
    {
        quint64 serial;
        QString text;
        std::optional<double> handedOverAt; // when the engine took it
        bool begun = false;
    };

    void startThread();
    void handedOver(quint64 serial);
    void engineStateChanged(quint64 serial, QTextToSpeech::State state);
    void serviceUnavailable(const QString &error);
    void giveUp();
    void finish();

    std::shared_ptr<Scheduler> m_clock;
    std::unique_ptr<TextToSpeechThread> m_thread;
    std::optional<Utterance> m_utterance;
    ScheduledWork m_limit;
    quint64 m_lastSerial = 0;
    bool m_unavailable = false;
};
