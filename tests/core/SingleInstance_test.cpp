// One program per settings folder: launches meet through a real lock file
// and a real local socket in a runtime folder of the test's own.

#include "EventLoopWait.h"

#include "Infrastructures/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using Outcome = SingleInstance::Outcome;

// Each test gets two fresh temporary folders, so no lock or socket of one test can meet a launch
// of another. The instances are locals of the test bodies and are gone before the folders are
// removed.
class SingleInstanceTest : public ::testing::Test
{
protected:
    // Five seconds leave a slow machine time to answer, so a handover is not mistaken for silence.
    // A test that expects no answer passes a short time out, because it has to sit it out.
    SingleInstance::Options options(std::chrono::milliseconds answerTimeout = std::chrono::seconds(5)) const
    {
        SingleInstance::Options options;
        options.runtimeFolder = runtime.path();
        options.answerTimeout = answerTimeout;
        return options;
    }
    // Only builds a path; nothing is created on disk.
    QString settingsFolder(const QString &name) const { return settings.filePath(name); }

    QTemporaryDir runtime;
    QTemporaryDir settings;
};

TEST_F(SingleInstanceTest, LaunchesOnTheSameFolderAreHandedToTheRunningOneHoweverTheFolderIsSpelt)
{
    SingleInstance running(settingsFolder(QStringLiteral("jp.mivolta.Mivolta")), options());
    int relaunches = 0;
    QObject::connect(&running, &SingleInstance::relaunched, [&] { ++relaunches; });
    ASSERT_EQ(running.start(), Outcome::running);
    ASSERT_TRUE(
        QFile::link(settingsFolder(QStringLiteral("jp.mivolta.Mivolta")), settingsFolder(QStringLiteral("link"))));

    for (const QString &spelling :
         {settingsFolder(QStringLiteral("jp.mivolta.Mivolta")), settingsFolder(QStringLiteral("jp.mivolta.Mivolta/")),
          settingsFolder(QStringLiteral("x/../jp.mivolta.Mivolta")), settingsFolder(QStringLiteral("link"))}) {
        SCOPED_TRACE(spelling.toStdString());
        const int before = relaunches;
        // Each pass destroys its second launch while the first goes on running. The next pass
        // still expects a handover, so a launch that leaves must not take the running one's lock
        // or socket with it.
        SingleInstance second(spelling, options());
        EXPECT_EQ(second.start(), Outcome::handedOver);
        // No event loop is run between the two checks: the signal has to have been emitted by the
        // time start() returns.
        EXPECT_EQ(relaunches, before + 1);
    }
}

TEST_F(SingleInstanceTest, LaunchesOnDifferentFoldersEachRun)
{
    // Both are alive at once in one runtime folder, so the lock and socket paths have to differ by
    // settings folder.
    SingleInstance first(settingsFolder(QStringLiteral("one")), options());
    SingleInstance second(settingsFolder(QStringLiteral("two")), options());
    EXPECT_EQ(first.start(), Outcome::running);
    EXPECT_EQ(second.start(), Outcome::running);
    EXPECT_NE(first.lockFilePath(), second.lockFilePath());
    EXPECT_NE(first.serverPath(), second.serverPath());
}

TEST_F(SingleInstanceTest, OnceTheRunningOneHasEndedOrLeftItsLockBehindTheNextLaunchRuns)
{
    const QString folder = settingsFolder(QStringLiteral("jp.mivolta.Mivolta"));
    {
        SingleInstance ended(folder, options());
        ASSERT_EQ(ended.start(), Outcome::running);
    }
    {
        SingleInstance next(folder, options());
        EXPECT_EQ(next.start(), Outcome::running);
    }

    // What a program killed in its run leaves: its lock naming a process
    // that is gone, and its socket file.
    QProcess gone;
    // Exits at once. The process id is read before the wait for its end, since QProcess reports 0
    // afterwards.
    gone.start(QStringLiteral("true"));
    ASSERT_TRUE(gone.waitForStarted());
    const qint64 gonePid = gone.processId();
    ASSERT_TRUE(gone.waitForFinished());
    // Not started yet: it is made here only to learn the two paths, which are known before
    // start().
    SingleInstance afterCrash(folder, options());
    QFile lock(afterCrash.lockFilePath());
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    // The layout of a QLockFile: process id, program name, host name, one to a line. The host has
    // to be this machine's, as a process id from another host says nothing about what runs here.
    lock.write(QByteArray::number(gonePid) + "\nmivolta\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    lock.close();
    // A plain file is enough to occupy the path: a local server cannot listen on a name that
    // exists.
    QFile socket(afterCrash.serverPath());
    ASSERT_TRUE(socket.open(QIODevice::WriteOnly));
    socket.close();

    EXPECT_EQ(afterCrash.start(), Outcome::running);
    // The outcome above shows only that the stale lock was overcome. A second launch that gets its
    // answer shows that the socket works too.
    SingleInstance second(folder, options());
    EXPECT_EQ(second.start(), Outcome::handedOver) << "the socket left behind was not replaced";
}

// A program that holds the lock and does not answer: stopped, hung, or
// one that never began to listen.
TEST_F(SingleInstanceTest, ALockHolderThatDoesNotAnswerIsReportedOnceTheTimeOutHasPassed)
{
    const QString folder = settingsFolder(QStringLiteral("jp.mivolta.Mivolta"));
    // In the first pass a connection succeeds but nothing is ever written back; in the second
    // there is no socket to connect to. Both have to end in the same outcome.
    for (const bool listening : {true, false}) {
        SCOPED_TRACE(listening ? "listening" : "not listening");
        SingleInstance launch(folder, options(std::chrono::milliseconds(200)));
        // The holder is this living process, so the lock is not stale and may not be taken over.
        // It is released at the end of the pass, which lets the next one lock the same path.
        QLockFile held(launch.lockFilePath());
        ASSERT_TRUE(held.tryLock(0));
        QLocalServer silent;
        if (listening) {
            ASSERT_TRUE(silent.listen(launch.serverPath()));
        }
        EXPECT_EQ(launch.start(), Outcome::unanswered);
        // The lock belongs to the holder, so giving up on it must leave the file in place.
        EXPECT_TRUE(QFileInfo::exists(launch.lockFilePath()));
    }
}

TEST_F(SingleInstanceTest, APeerThatSendsSomethingElseIsNoRelaunch)
{
    SingleInstance running(settingsFolder(QStringLiteral("jp.mivolta.Mivolta")), options());
    int relaunches = 0;
    QObject::connect(&running, &SingleInstance::relaunched, [&] { ++relaunches; });
    ASSERT_EQ(running.start(), Outcome::running);

    // One wrong message with a line end and a long one without: the program may not wait for a
    // line end that never comes.
    for (const QByteArray &sent : {QByteArray("quit\n"), QByteArray(200, 'x')}) {
        SCOPED_TRACE(sent.left(8).toStdString());
        QLocalSocket peer;
        peer.connectToServer(running.serverPath());
        ASSERT_TRUE(peer.waitForConnected(1000));
        peer.write(sent);
        EXPECT_TRUE(waitUntil([&] { return peer.state() == QLocalSocket::UnconnectedState; }))
            << "the program kept listening to it";
        // Data received before a disconnect stays readable, so zero means that the peer was sent
        // no answer.
        EXPECT_EQ(peer.bytesAvailable(), 0);
    }
    EXPECT_EQ(relaunches, 0);
}

// A folder under /proc takes no file, whoever asks (root included).
TEST_F(SingleInstanceTest, WithoutARuntimeFolderToWriteInTheProgramRunsUnguarded)
{
    SingleInstance::Options unwritable = options();
    unwritable.runtimeFolder = QStringLiteral("/proc/self/mivolta-runtime");
    SingleInstance launch(settingsFolder(QStringLiteral("jp.mivolta.Mivolta")), unwritable);
    EXPECT_EQ(launch.start(), Outcome::unguarded);
}

} // namespace
