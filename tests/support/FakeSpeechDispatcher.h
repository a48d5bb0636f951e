#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <mutex>

class QThread;

// The desktop's speech service on a Unix socket, as QTextToSpeech's speechd
// plugin reaches it through Speech Dispatcher's client library: it answers
// the commands of the service's text protocol (SSIP) that the plugin sends
// and reports each utterance it is given as `behaviour` says.
//
// It serves on a thread of its own, like the real service in its own
// process: a client stuck on the main thread does not stop it. Construction
// points SPEECHD_ADDRESS at it (the client library reads it when it
// connects); destruction restores the variable. The accessors may be called
// from any thread, and every change also wakes the main thread's event loop,
// so waitUntil() sees it.
class FakeSpeechDispatcher
{
public:
    enum class Behaviour {
        // Accepts connections and never answers: a service that has hung.
        silent,
        // Reports the beginning and the end of each utterance at once.
        speaksToTheEnd,
        // Begins each utterance and never ends it: no working sound output.
        beginsButNeverEnds,
        // Takes each utterance and never reports it at all.
        neverBegins,
    };

    explicit FakeSpeechDispatcher(Behaviour behaviour);
    ~FakeSpeechDispatcher();

    FakeSpeechDispatcher(const FakeSpeechDispatcher &) = delete;
    FakeSpeechDispatcher &operator=(const FakeSpeechDispatcher &) = delete;

    // The value SPEECHD_ADDRESS takes: "unix_socket:" and the socket's path.
    QString address() const;

    int connectionCount() const;
    // The client names the clients announced ("user:QTextToSpeech:main" for
    // the speechd plugin).
    QStringList clientNames() const;
    // The texts handed over to be spoken, in order.
    QStringList spokenTexts() const;
    // How often a client asked to cancel what it had said.
    int cancelCount() const;

private:
    class Service;
    struct Record
    {
        int connections = 0;
        QStringList clientNames;
        QStringList spokenTexts;
        int cancels = 0;
    };

    void record(const std::function<void(Record &)> &change);

    QTemporaryDir m_directory;
    QString m_address;
    QByteArray m_previousAddress;
    bool m_hadAddress;
    mutable std::mutex m_mutex;
    Record m_record;
    QThread *m_thread;
    Service *m_service;
};
