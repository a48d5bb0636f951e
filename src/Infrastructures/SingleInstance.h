#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>
#include <chrono>

class QLocalServer;
class QLocalSocket;

// One running program per settings folder. Two programs on one folder
// would each answer reads from their own copy of the settings and lose each
// other's writes, so a second launch hands itself over to the running one
// and ends. The lock and the socket the running program listens on lie in
// the user's runtime folder, named after the settings folder.
//
//   SingleInstance instance(settingsFolder);
//   switch (instance.start()) { ... }        // before anything reads a setting
//   connect(&instance, &SingleInstance::relaunched, ...);
//
// A lock left by a program that crashed is taken over. Main thread only.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    enum class Outcome {
        // This process is the running program: it holds the lock and is
        // told of every later launch through relaunched().
        running,
        // The running program took this launch over; this process ends.
        handedOver,
        // A program holds the lock but did not answer in time (hung or
        // stopped); this process must not run beside it.
        unanswered,
        // Neither lock nor socket could be made in the runtime folder: this
        // process runs, and later launches are not handed to it.
        unguarded,
    };

    struct Options {
        // Where the lock and the socket lie; empty: runtimeFolder().
        QString runtimeFolder;
        // How long a second launch waits for the running program.
        std::chrono::milliseconds answerTimeout{5000};
    };

    explicit SingleInstance(const QString &settingsFolder, QObject *parent = nullptr);
    SingleInstance(const QString &settingsFolder, Options options, QObject *parent = nullptr);
    ~SingleInstance() override;

    // XDG_RUNTIME_DIR, or a folder of this user's own in the temporary
    // folder when it is not set.
    static QString defaultRuntimeFolder();

    // Takes the lock, or hands this launch over to the program holding it.
    // Waits (running the event loop) at most the answer time-out. Once.
    Outcome start();

    QString runtimeFolder() const { return m_runtimeFolder; }
    QString lockFilePath() const;
    QString serverPath() const;

signals:
    // Another launch on the same settings folder was handed over to this one.
    void relaunched();

private:
    enum class Answer { answered, noServer, noAnswer };

    bool listen();
    void acceptRelaunches();
    void readRelaunchRequest(QLocalSocket *socket);
    Answer askRunningInstance(std::chrono::milliseconds timeout);

    QString m_runtimeFolder;
    QString m_name;
    Options m_options;
    QLockFile m_lock;
    QLocalServer *m_server = nullptr;
};
