#pragma once

#include <QString>
#include <QTextToSpeech>
#include <QtGlobal>
#include <chrono>
#include <functional>
#include <memory>

class QObject;
class QThread;

// The QTextToSpeech engine, made and driven on a thread of its own.
//
// On this desktop the engine talks to the speech service through a client
// library that waits for every answer without any limit; a service that
// accepts the connection and then never answers holds the calling thread for
// good. So no call into the engine is made anywhere but on this thread: a
// stuck service only silences speech.
//
// The handle lives on the main thread. Utterances carry a serial number so
// that the engine's reports can be told apart and so that an utterance given
// up (or replaced) before the thread reached it is never spoken.
class TextToSpeechThread
{
public:
    // Called on the main thread while `receiver` exists.
    struct Reports
    {
        // The engine took the utterance (its say() returned).
        std::function<void(quint64 serial)> handedOver;
        // The engine's state changed while `serial` was its latest utterance.
        std::function<void(quint64 serial, QTextToSpeech::State state)> stateChanged;
        // The speech service could not be reached; nothing will be spoken.
        std::function<void(const QString &error)> unavailable;
    };

    // How long the handle's destruction waits for a thread that is not inside
    // a call to the service to close its connection and end.
    static constexpr std::chrono::milliseconds endAllowance{1000};

    TextToSpeechThread(QObject *receiver, Reports reports);
    // Ends the thread, or leaves it behind when the service holds it (see
    // the .cpp for why that is safe at exit). Never waits longer than
    // endAllowance.
    ~TextToSpeechThread();

    TextToSpeechThread(const TextToSpeechThread &) = delete;
    TextToSpeechThread &operator=(const TextToSpeechThread &) = delete;

    // `rate` and `volume` in QTextToSpeech's ranges. The engine is made by
    // the first utterance. A later say() replaces one not yet spoken.
    void say(quint64 serial, const QString &text, double rate, double volume);
    // Gives `serial` up: it is not spoken if it has not been yet, and the
    // engine stops it if it is sounding.
    void stop(quint64 serial);

private:
    struct Shared;
    class Driver;

    void post(std::function<void(Driver &)> work);

    std::shared_ptr<Shared> m_shared;
    QThread *m_thread;
    Driver *m_driver;
};
