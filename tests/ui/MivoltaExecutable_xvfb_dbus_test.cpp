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

    // The program on the settings under `configurationHome` (XDG_CONFIG_HOME),
    // with the user's runtime folder `runtimeFolder` (empty: the test's own).
    static void start(QProcess &process, const QString &configurationHome, const QString &runtimeFolder = QString())
    {
        QProcessEnvironment environment = AccessibleProgram::publishing(QProcessEnvironment::systemEnvironment());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configurationHome);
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

    static inline std::unique_ptr<PrivateSecretService> secrets;
    FakeLiveService service;
    QTemporaryDir configuration;
    QProcess application;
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

// A window of another program with the keyboard focus, as when the user has
// gone over to it.
class OtherWindowInFront
{
public:
    OtherWindowInFront()
    {
        const QString title = QStringLiteral("Another program");
        m_program.start(QStringLiteral("xmessage"), {QStringLiteral("-title"), title, QStringLiteral("another program")});
        quint64 window = 0;
        m_focused = m_program.waitForStarted(5000)
                    && pollUntil([&] { return (window = DesktopTools::visibleWindow(QLatin1Char('^') + title + QLatin1Char('$'))) != 0; },
                                 windowPollInterval, 5000)
                    && DesktopTools::xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window)});
    }
    ~OtherWindowInFront()
    {
        m_program.kill();
        m_program.waitForFinished();
    }

    bool hasFocus() const { return m_focused; }

private:
    QProcess m_program;
    bool m_focused = false;
};

TEST_F(MivoltaExecutableTest, WithAStoredTokenATypedLiveIdFillsTheCommentTable)
{
    FakeProgram program;
    program.historyComments = 12;
    program.liveRate = 2;
    service.addProgram(program);
    ASSERT_TRUE(service.writeSettingsFile(configuration.filePath(QStringLiteral("jp.mivolta.Mivolta/defaults.ini"))));
    TokenStore().saveToken(service.account().issueToken());
    ASSERT_TRUE(TokenStore::waitForPendingChanges(std::chrono::seconds(5)));

    start();
    const WId window = windowOf(application);
    ASSERT_NE(window, 0u) << "the program showed no window";
    // The address field has the focus once the window has loaded.
    ASSERT_TRUE(waitUntil([&] { return DesktopTools::xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window)}); }));
    AccessibleProgram screenReader(application.processId());
    std::optional<QStringList> rows;
    ASSERT_TRUE(pollUntil([&] { return (rows = screenReader.columnTexts(commentColumn)).has_value(); }, treePollInterval, 20000))
        << "the program published no comment table";
    EXPECT_EQ(*rows, QStringList()) << "rows before a program was asked for";
    saveScreenshot(grab(window), QStringLiteral("mivolta-started"));

    ASSERT_TRUE(DesktopTools::xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), program.liveProgramId}));
    ASSERT_TRUE(DesktopTools::xdotool({QStringLiteral("key"), QStringLiteral("Return")}));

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

// What the desktop ties a window to its menu entry by: the window's class is
// the entry's StartupWMClass, and the window carries the program's icon
// (small sizes included, for title bars and task lists).
TEST_F(MivoltaExecutableTest, TheWindowCarriesTheDesktopEntrysClassAndTheIcon)
{
    start();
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
    const OtherWindowInFront otherProgram;
    ASSERT_TRUE(otherProgram.hasFocus());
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
