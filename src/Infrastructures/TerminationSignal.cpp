#include "TerminationSignal.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The handler may only do what is safe inside a signal handler: it writes
// one byte that the event loop reads.
int writeEnd = -1;
struct sigaction previousAction;

void writeSignalByte(int)
{
    // The interrupted code may be about to read errno.
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(writeEnd, &byte, 1);
    errno = savedErrno;
}

} // namespace

TerminationSignal::TerminationSignal(QObject *parent)
    : QObject(parent)
{
    Q_ASSERT_X(writeEnd < 0, "TerminationSignal", "one instance at a time");
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) != 0)
        return;
    m_readEnd = ends[0];
    writeEnd = ends[1];
    m_notifier = new QSocketNotifier(m_readEnd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignal::readPendingSignals);

    struct sigaction action = {};
    action.sa_handler = writeSignalByte;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, &previousAction);
}

TerminationSignal::~TerminationSignal()
{
    if (m_readEnd < 0)
        return;
    sigaction(SIGTERM, &previousAction, nullptr);
    delete m_notifier;
    ::close(writeEnd);
    ::close(m_readEnd);
    writeEnd = -1;
}

void TerminationSignal::readPendingSignals()
{
    // Signals sent while the last one waited come as one.
    char bytes[64];
    bool any = false;
    while (::read(m_readEnd, bytes, sizeof bytes) > 0)
        any = true;
    if (any)
        emit received();
}
