// The built `mivolta` program as a user starts it: its own process on a
// virtual X server, its token in the Secret Service of a private session
// bus, every host pointed at the loopback fake by its settings file. The
// live id is typed into the address field through the X server's test
// input, and the rows are read the way a screen reader reads them: from the
// accessibility tree the program publishes on the private session. Launched
// twice, it meets itself through its lock and socket in the runtime folder.

#include "AccessibleProgram.h"
#include "DesktopTools.h"
#include "EventLoopWait.h"
#include "FakeLiveService.h"
#include "FakeSpeechDispatcher.h"
#include "KeyboardHoldingProgram.h"
#include "PrivateSecretService.h"
#include "Screenshot.h"

#include "BuildConfig.h"
#include "L10n.h"
#include "Managers/AuthManager/TokenStore.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <signal.h>
#include <unistd.h>

namespace {

const QString commentColumn = QStringLiteral("Comment");
// How often the program's tree, and the X server's windows, are read while
// waiting for them.
constexpr int treePollInterval = 50;
constexpr int windowPollInterval = 50;

QImage grab(WId window)
{
    return QGuiApplication::primaryScreen()->grabWindow(window).toImage().convertToFormat(QImage::Format_RGB32);
}

QStringList textsOf(const QList<FakeComment> &comments)
{
    QStringList texts;
    for (const FakeComment &comment : comments)
        texts << comment.text;
    return texts;
}

// The rows of a comment table split into the comments among `served` and
// every other row (the program's notices, or a comment it garbled).
struct TableRows {
    TableRows(const QStringList &rows, const QStringList &served)
    {
        for (const QString &row : rows)
            (served.contains(row) ? comments : others) << row;
    }

    QStringList comments;
    QStringList others;
};

class MivoltaExecutableTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        secrets = PrivateSecretService::start();
        ASSERT_TRUE(secrets) << "no Secret Service on the private bus";
        ASSERT_TRUE(AccessibleProgram::startBus()) << "no accessibility bus on the private bus";
    }
    static void TearDownTestSuite() { secrets.reset(); }

    void TearDown() override
    {
        for (QProcess *process : {&application, &other}) {
            if (process->state() != QProcess::NotRunning)
                quit(*process);
        }
    }

    void start() { start(application, configuration.path()); }

    // The program on the settings under `configurationHome` (XDG_CONFIG_HOME)
    // and the test's data folder, with the user's runtime folder
    // `runtimeFolder` (empty: the test's own).
    void start(QProcess &process, const QString &configurationHome, const QString &runtimeFolder = QString())
    {
        QProcessEnvironment environment = AccessibleProgram::publishing(QProcessEnvironment::systemEnvironment());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configurationHome);
        environment.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
        if (!runtimeFolder.isEmpty())
            environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        if (geteuid() == 0)
            environment.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(QStringLiteral(MIVOLTA_EXECUTABLE), QStringList());
        ASSERT_TRUE(process.waitForStarted(10000));
    }

    // The program's main window once it shows; 0 when it showed none.
    static WId windowOf(const QProcess &process)
    {
        WId window = 0;
        pollUntil([&] { return (window = WId(DesktopTools::visibleWindow(QStringLiteral("Mivolta"), process.processId()))) != 0; },
                  windowPollInterval, 20000);
        return window;
    }

    // Ends the program the way logging out of the desktop does.
    static void quit(QProcess &process)
    {
        process.terminate();
        if (!process.waitForFinished(10000))
            process.kill();
        process.waitForFinished();
    }

    // Whether the program ended by itself with `status` within `timeoutMs`.
    static bool endsWith(QProcess &process, int status, int timeoutMs)
    {
        return waitUntil([&] { return process.state() == QProcess::NotRunning; }, timeoutMs)
               && process.exitStatus() == QProcess::NormalExit && process.exitCode() == status;
    }

    QString settingsFilePath() const { return configuration.filePath(QStringLiteral("jp.mivolta.Mivolta/defaults.ini")); }

    // The rows the running program shows in its comment table.
    static QStringList shownRows(const QProcess &process)
    {
        AccessibleProgram screenReader(process.processId());
        std::optional<QStringList> rows;
        pollUntil([&] { return (rows = screenReader.columnTexts(commentColumn)).has_value() && !rows->isEmpty(); },
                  treePollInterval, 20000);
        return rows.value_or(QStringList());
    }

    // The program started with a stored token against the fake serving
    // `program`, its window shown and focused (the address field has the
    // focus once the window has loaded).
    void startWatching(const FakeProgram &program)
    {
        service.addProgram(program);
        ASSERT_TRUE(service.writeSettingsFile(configuration.filePath(QStringLiteral("jp.mivolta.Mivolta/defaults.ini"))));
        TokenStore().saveToken(service.account().issueToken());
        ASSERT_TRUE(TokenStore::waitForPendingChanges(std::chrono::seconds(5)));

        start();
        ASSERT_TRUE(waitUntil([&] { return (window = WId(DesktopTools::visibleWindow(QStringLiteral("Mivolta"), application.processId()))) != 0; }, 20000))
            << "the program showed no window";
        ASSERT_TRUE(waitUntil([&] { return DesktopTools::xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window)}); }));
    }

    // Types the live id into the focused address field and confirms it.
    static void askFor(const QString &liveProgramId)
    {
        ASSERT_TRUE(DesktopTools::xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), liveProgramId}));
        ASSERT_TRUE(DesktopTools::xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    }

    static inline std::unique_ptr<PrivateSecretService> secrets;
    FakeLiveService service;
    QTemporaryDir configuration;
    QTemporaryDir data;
    QProcess application;
    WId window = 0;
    // A second launch.
    QProcess other;
};

QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QStringList visibleWindowsOf(const QProcess &process)
{
    const std::optional<QString> found = DesktopTools::run(
        QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                    QString::number(process.processId()), QStringLiteral("--name"), QStringLiteral(".")});
    return found ? found->split(QLatin1Char('\n'), Qt::SkipEmptyParts) : QStringList();
}

std::optional<quint64> focusedWindow()
{
    const std::optional<QString> focused = DesktopTools::run(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")});
    return focused ? std::optional(focused->toULongLong()) : std::nullopt;
}


TEST_F(MivoltaExecutableTest, WithAStoredTokenATypedLiveIdFillsTheCommentTable)
{
    FakeProgram program;
    program.historyComments = 12;
    program.liveRate = 2;
    ASSERT_NO_FATAL_FAILURE(startWatching(program));
    AccessibleProgram screenReader(application.processId());
    std::optional<QStringList> rows;
    ASSERT_TRUE(pollUntil([&] { return (rows = screenReader.columnTexts(commentColumn)).has_value(); }, treePollInterval, 20000))
        << "the program published no comment table";
    EXPECT_EQ(*rows, QStringList()) << "rows before a program was asked for";
    saveScreenshot(grab(window), QStringLiteral("mivolta-started"));

    ASSERT_NO_FATAL_FAILURE(askFor(program.liveProgramId));

    // The whole history and the first live comments.
    const int expectedComments = program.historyComments + 2;
    ASSERT_TRUE(waitUntil([&] { return service.stream().servedComments().size() >= expectedComments; }, 20000))
        << "the program did not fetch the comments";
    const auto shownRows = [&] {
        rows = screenReader.columnTexts(commentColumn);
        return TableRows(rows.value_or(QStringList()), textsOf(service.stream().servedComments()));
    };
    EXPECT_TRUE(pollUntil([&] { return shownRows().comments.size() >= expectedComments; }, treePollInterval, 10000))
        << "rows: " << rows.value_or(QStringList()).join(QLatin1Char('|')).toStdString();
    saveScreenshot(grab(window), QStringLiteral("mivolta-connected"));

    const QStringList served = textsOf(service.stream().servedComments());
    const TableRows shown(rows.value_or(QStringList()), served);
    EXPECT_EQ(shown.comments, served.mid(0, shown.comments.size())) << "the comments are not the served ones, in order";
    EXPECT_EQ(shown.others, (QStringList{L10n::preparedLive(service.viewer().nickname), L10n::connectedToLive(),
                                         L10n::receivedComments(program.historyComments)}))
        << "rows other than the comments";
    EXPECT_EQ(service.account().bearerTokens().value(0), QStringLiteral("access-1")) << "the stored token was not used";
    EXPECT_EQ(service.watchSocket().connectionCount(), 1);
}

// Speech on, the speech engine gone, so comments fall back to the desktop's
// voice, and the desktop's speech service accepts the connection and never
// answers: the window goes on showing comments, and a termination request
// ends the program.
TEST_F(MivoltaExecutableTest, AStuckSpeechServiceNeitherStopsTheTableNorTheProgramsEnd)
{
    FakeSpeechDispatcher speechService(FakeSpeechDispatcher::Behaviour::silent);
    service.speechEngine().stop();
    FakeProgram program;
    program.historyComments = 2;
    program.liveRate = 4;
    ASSERT_NO_FATAL_FAILURE(startWatching(program));
    ASSERT_NO_FATAL_FAILURE(askFor(program.liveProgramId));
    ASSERT_TRUE(DesktopTools::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+s")}));

    // Comments are read from five seconds after the first data on.
    ASSERT_TRUE(waitUntil([&] { return speechService.connectionCount() > 0; }, 30000))
        << "no comment fell back to the desktop's voice";
    AccessibleProgram screenReader(application.processId());
    const auto shownComments = [&] {
        return TableRows(screenReader.columnTexts(commentColumn).value_or(QStringList()),
                         textsOf(service.stream().servedComments()))
            .comments.size();
    };
    const qsizetype shownWhenStuck = shownComments();
    EXPECT_TRUE(pollUntil([&] { return shownComments() >= shownWhenStuck + 8; }, treePollInterval, 15000))
        << "the table stopped at " << shownWhenStuck << " comments";
    EXPECT_TRUE(speechService.spokenTexts().isEmpty());

    application.terminate();
    ASSERT_TRUE(application.waitForFinished(15000)) << "the program did not end on SIGTERM";
    EXPECT_EQ(application.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(application.exitCode(), 0);
}

// The handle name a comment declares is in the store's file itself once
// the program has quit: a backup of "HandleNames" alone holds it.
TEST_F(MivoltaExecutableTest, AfterQuittingTheStoreFileAloneHoldsTheHandleNames)
{
    FakeProgram program;
    program.historyComments = 3;
    ASSERT_NO_FATAL_FAILURE(startWatching(program));
    AccessibleProgram screenReader(application.processId());
    ASSERT_TRUE(pollUntil([&] { return screenReader.columnTexts(commentColumn).has_value(); }, treePollInterval, 20000))
        << "the program published no comment table";
    ASSERT_NO_FATAL_FAILURE(askFor(program.liveProgramId));
    ASSERT_TRUE(waitUntil([&] { return service.stream().servedComments().size() >= program.historyComments; }, 20000))
        << "the program did not fetch the comments";

    const QString comment = QStringLiteral("よろしく@たろう");
    service.stream().post(comment, QStringLiteral("31415"));
    EXPECT_TRUE(pollUntil([&] { return screenReader.columnTexts(commentColumn).value_or(QStringList()).contains(comment); },
                          treePollInterval, 20000))
        << "the comment was not shown";
    application.terminate();
    ASSERT_TRUE(application.waitForFinished(10000)) << "the program did not quit";
    EXPECT_EQ(application.exitStatus(), QProcess::NormalExit);

    QTemporaryDir backup;
    const QString copy = backup.filePath(QStringLiteral("HandleNames"));
    ASSERT_TRUE(QFile::copy(data.filePath(QStringLiteral(MIVOLTA_APPLICATION_ID "/HandleNames")), copy));
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(copy.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt *statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "select handle_name from handle_names where community_id = ? and user_id = '31415'",
                                 -1, &statement, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    const QByteArray community = program.providerId.toUtf8();
    sqlite3_bind_text(statement, 1, community.constData(), -1, SQLITE_TRANSIENT);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    EXPECT_EQ(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0))), QStringLiteral("たろう"));
    sqlite3_finalize(statement);
    sqlite3_close(db);
}

// What the desktop ties a window to its menu entry by: the window's class is
// the entry's StartupWMClass, and the window carries the program's icon
// (small sizes included, for title bars and task lists).
TEST_F(MivoltaExecutableTest, TheWindowCarriesTheDesktopEntrysClassAndTheIcon)
{
    start();
    ASSERT_TRUE(waitUntil([&] { return (window = WId(DesktopTools::visibleWindow(QStringLiteral("Mivolta"), application.processId()))) != 0; }, 20000))
        << "the program showed no window";
    const WId window = windowOf(application);
    ASSERT_NE(window, 0u) << "the program showed no window";

    QFile entry(QStringLiteral(MIVOLTA_SOURCE_DIR "/resources/desktop/" MIVOLTA_APPLICATION_ID ".desktop"));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QString entryClass = QRegularExpression(QStringLiteral("^StartupWMClass=(.+)$"), QRegularExpression::MultilineOption)
                                   .match(QString::fromUtf8(entry.readAll()))
                                   .captured(1);
    ASSERT_FALSE(entryClass.isEmpty());
    const std::optional<QString> wmClass = DesktopTools::run(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window), QStringLiteral("WM_CLASS")});
    ASSERT_TRUE(wmClass);
    // WM_CLASS(STRING) = "instance", "class"
    EXPECT_TRUE(wmClass->trimmed().endsWith(QStringLiteral(", \"") + entryClass + QStringLiteral("\""))) << wmClass->toStdString();

    const std::optional<QString> icons = DesktopTools::run(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window), QStringLiteral("_NET_WM_ICON")});
    ASSERT_TRUE(icons);
    EXPECT_TRUE(icons->contains(QStringLiteral("Icon (16 x 16)"))) << icons->left(200).toStdString();
    EXPECT_TRUE(icons->contains(QRegularExpression(QStringLiteral("Icon \\((64|128|256) x \\1\\)")))) << "no large size";
}

TEST_F(MivoltaExecutableTest, ASecondLaunchOnTheSameSettingsBringsTheRunningWindowForwardAndEnds)
{
    start();
    const WId window = windowOf(application);
    ASSERT_NE(window, 0u) << "the program showed no window";
    const KeyboardHoldingProgram otherProgram(QStringLiteral("Another program"), QStringLiteral("300x200+700+0"));
    ASSERT_TRUE(otherProgram.isShown());
    ASSERT_NE(focusedWindow(), std::optional<quint64>(window));
    QStringList windowsBefore = visibleWindowsOf(application);
    windowsBefore.sort();

    start(other, configuration.path());
    EXPECT_TRUE(endsWith(other, 0, 10000)) << "the second launch did not end by itself";
    EXPECT_TRUE(pollUntil([&] { return focusedWindow() == std::optional<quint64>(window); }, windowPollInterval, 10000))
        << "the running program's window did not come forward";
    EXPECT_EQ(application.state(), QProcess::Running);
    QStringList windowsAfter = visibleWindowsOf(application);
    windowsAfter.sort();
    EXPECT_EQ(windowsAfter, windowsBefore)
        << "the running program opened another window beside its own";
}

TEST_F(MivoltaExecutableTest, AfterTheRunningProgramIsKilledTheNextLaunchStarts)
{
    start();
    ASSERT_NE(windowOf(application), 0u);
    application.kill();
    ASSERT_TRUE(application.waitForFinished(5000));

    start(other, configuration.path());
    EXPECT_NE(windowOf(other), 0u) << "the lock left by the killed program kept the next launch from running";
    EXPECT_EQ(other.state(), QProcess::Running);
}

TEST_F(MivoltaExecutableTest, LaunchesWithDifferentSettingsFoldersBothRun)
{
    QTemporaryDir otherConfiguration;
    start();
    ASSERT_NE(windowOf(application), 0u);
    start(other, otherConfiguration.path());
    EXPECT_NE(windowOf(other), 0u);
    EXPECT_EQ(application.state(), QProcess::Running);
    EXPECT_EQ(other.state(), QProcess::Running);
}

// Running beside a program that holds the settings would lose the changes
// of one of them: the second launch says so and ends.
TEST_F(MivoltaExecutableTest, ASecondLaunchThatGetsNoAnswerSaysSoAndEnds)
{
    start();
    ASSERT_NE(windowOf(application), 0u);
    ASSERT_EQ(::kill(pid_t(application.processId()), SIGSTOP), 0);

    start(other, configuration.path());
    const WId alert = windowOf(other);
    EXPECT_NE(alert, 0u) << "the second launch showed nothing";
    if (alert != 0) {
        EXPECT_TRUE(DesktopTools::xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(alert)}));
        EXPECT_TRUE(DesktopTools::xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    }
    EXPECT_TRUE(endsWith(other, 1, 10000));
    ASSERT_EQ(::kill(pid_t(application.processId()), SIGCONT), 0);
    EXPECT_EQ(application.state(), QProcess::Running);
}

TEST_F(MivoltaExecutableTest, ASettingsFileThatDoesNotParseIsKeptByteForByteAndTheUserIsTold)
{
    const QByteArray typed("{\n  \"ServiceApiHost\": \"http://127.0.0.1:8080\"\n}\n");
    ASSERT_TRUE(writeFile(settingsFilePath(), typed));

    start();
    ASSERT_NE(windowOf(application), 0u);
    const QDir folder = QFileInfo(settingsFilePath()).dir();
    const QStringList kept = folder.entryList({QStringLiteral("defaults.ini.bad-*")});
    ASSERT_EQ(kept.size(), 1) << folder.entryList(QDir::Files).join(QLatin1Char(' ')).toStdString();
    const QString keptPath = folder.filePath(kept.front());
    EXPECT_EQ(contentsOf(keptPath), typed);
    EXPECT_TRUE(shownRows(application).contains(L10n::settingsFileKeptAside(keptPath)));

    quit(application);
    EXPECT_EQ(contentsOf(keptPath), typed) << "the kept file was written over";
    EXPECT_FALSE(contentsOf(settingsFilePath()).contains("ServiceApiHost"));
}

TEST_F(MivoltaExecutableTest, ALaunchThatChangesNoSettingLeavesTheFileAsTheUserLeftIt)
{
    // Two launches: the first window, placed where it was made, is moved on
    // the second one to keep its title bar on screen.
    for (int launch = 0; launch < 2; ++launch) {
        start();
        ASSERT_NE(windowOf(application), 0u);
        quit(application);
    }
    // The user notes down what the file is for, in the file.
    const QByteArray edited = "; the settings of the test\n" + contentsOf(settingsFilePath());
    ASSERT_TRUE(edited.contains("LastLaunchedApplicationVersion"));
    ASSERT_TRUE(writeFile(settingsFilePath(), edited));

    start();
    ASSERT_NE(windowOf(application), 0u);
    quit(application);
    EXPECT_EQ(contentsOf(settingsFilePath()), edited);
}

// A folder under /proc takes no file, whoever asks (root included).
TEST_F(MivoltaExecutableTest, SettingsThatCannotBeSavedAreToldInTheFirstWindow)
{
    const QString unwritable = QStringLiteral("/proc/self");
    start(application, unwritable);
    ASSERT_NE(windowOf(application), 0u);
    EXPECT_TRUE(shownRows(application).contains(
        L10n::settingsFileUnwritable(unwritable + QStringLiteral("/jp.mivolta.Mivolta/defaults.ini"))));
}

TEST_F(MivoltaExecutableTest, WithoutARuntimeFolderToLockInTheProgramRunsAndTellsTheUser)
{
    const QString unwritable = QStringLiteral("/proc/self");
    start(application, configuration.path(), unwritable);
    ASSERT_NE(windowOf(application), 0u);
    EXPECT_TRUE(shownRows(application).contains(L10n::instanceNotGuarded(unwritable)));
}

} // namespace
