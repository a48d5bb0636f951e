#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM (a session's logout, `kill`, a service manager stopping the
// program) into a signal on the main thread, so the program can end the way
// its Quit command does instead of dying with its windows open.
//
// While an instance exists, SIGTERM no longer ends the process; the previous
// handling comes back when it is destroyed. One instance at a time.
class TerminationSignal : public QObject
{
    Q_OBJECT
public:
    explicit TerminationSignal(QObject *parent = nullptr);
    ~TerminationSignal() override;

signals:
    void received();

private:
    void readPendingSignals();

    int m_readEnd = -1;
    QSocketNotifier *m_notifier = nullptr;
};
