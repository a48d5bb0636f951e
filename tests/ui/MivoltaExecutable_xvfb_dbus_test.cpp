// The built `mivolta` program as a user starts it: its own process on a
// virtual X server, its token in the Secret Service of a private session
// bus, every host pointed at the loopback fake by its settings file. The
// live id is typed into the address field through the X server's test
// input, and the rows are read off the screen.

#include "DesktopTools.h"
#include "EventLoopWait.h"
#include "FakeLiveService.h"
#include "PrivateSecretService.h"
#include "Screenshot.h"

#include "BuildConfig.h"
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
#include <unistd.h>

namespace {

QImage grab(WId window)
{
    return QGuiApplication::primaryScreen()->grabWindow(window).toImage().convertToFormat(QImage::Format_RGB32);
}

// The rows of the comment table as the screen shows them. The table is the
// tallest block of lines that were blank across most of the window before
// the program connected; a row of text is a run of lines in that block with
// dark pixels, ended by a line without. Columns dark from top to bottom
// (the coloured marks along a column's edge) are no text.
class ScreenRows
{
public:
    explicit ScreenRows(const QImage &empty)
    {
        int runStart = -1;
        for (int y = 0; y <= empty.height(); ++y) {
            const bool blank = y < empty.height() && isBlankLine(empty, y);
            if (blank && runStart < 0)
                runStart = y;
            if (!blank && runStart >= 0) {
                if (y - runStart > m_bottom - m_top) {
                    m_top = runStart;
                    m_bottom = y;
                }
                runStart = -1;
            }
        }
    }

    int tableHeight() const { return m_bottom - m_top; }

    int countIn(const QImage &shown) const
    {
        const QList<bool> textColumns = columnsWithText(shown);
        int rows = 0;
        bool inRow = false;
        for (int y = m_top; y < m_bottom; ++y) {
            int dark = 0;
            for (int x = 0; x < shown.width(); ++x)
                dark += textColumns[x] && isDark(shown.pixel(x, y)) ? 1 : 0;
            const bool inked = dark >= 3;
            if (inked && !inRow)
                ++rows;
            inRow = inked;
        }
        return rows;
    }

private:
    static bool isDark(QRgb pixel) { return qGray(pixel) < 110; }

    // Light and of one colour across the middle 90% of the width: the empty
    // table's background.
    static bool isBlankLine(const QImage &image, int y)
    {
        const int from = image.width() / 20;
        const QRgb first = image.pixel(from, y);
        if (qGray(first) < 200)
            return false;
        for (int x = from; x < image.width() - from; ++x) {
            if (image.pixel(x, y) != first)
                return false;
        }
        return true;
    }

    QList<bool> columnsWithText(const QImage &shown) const
    {
        QList<bool> text(shown.width(), false);
        const int height = std::max(1, m_bottom - m_top);
        for (int x = shown.width() / 20; x < shown.width() - shown.width() / 20; ++x) {
            int dark = 0;
            for (int y = m_top; y < m_bottom; ++y)
                dark += isDark(shown.pixel(x, y)) ? 1 : 0;
            text[x] = dark < height * 8 / 10;
        }
        return text;
    }

    int m_top = 0;
    int m_bottom = 0;
};

class MivoltaExecutableTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        secrets = PrivateSecretService::start();
        ASSERT_TRUE(secrets) << "no Secret Service on the private bus";
    }
    static void TearDownTestSuite() { secrets.reset(); }

    void TearDown() override
    {
        if (application.state() != QProcess::NotRunning) {
            application.terminate();
            if (!application.waitForFinished(5000))
                application.kill();
            application.waitForFinished();
        }
    }

    void start()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configuration.path());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        if (geteuid() == 0)
            environment.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        application.setProcessEnvironment(environment);
        application.setProcessChannelMode(QProcess::ForwardedChannels);
        application.start(QStringLiteral(MIVOLTA_EXECUTABLE), QStringList());
        ASSERT_TRUE(application.waitForStarted(10000));
    }

    static inline std::unique_ptr<PrivateSecretService> secrets;
    FakeLiveService service;
    QTemporaryDir configuration;
    QProcess application;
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
    WId window = 0;
    ASSERT_TRUE(waitUntil([&] { return (window = WId(DesktopTools::visibleWindow(QStringLiteral("Mivolta"), application.processId()))) != 0; }, 20000))
        << "the program showed no window";
    // The address field has the focus once the window has loaded.
    ASSERT_TRUE(waitUntil([&] { return DesktopTools::xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window)}); }));
    QImage empty;
    ASSERT_TRUE(waitUntil([&] {
        empty = grab(window);
        return ScreenRows(empty).tableHeight() > empty.height() / 4;
    })) << "no empty comment table on screen";
    saveScreenshot(empty, QStringLiteral("mivolta-started"));
    const ScreenRows rows(empty);
    EXPECT_EQ(rows.countIn(empty), 0);

    ASSERT_TRUE(DesktopTools::xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), program.liveProgramId}));
    ASSERT_TRUE(DesktopTools::xdotool({QStringLiteral("key"), QStringLiteral("Return")}));

    ASSERT_TRUE(waitUntil([&] { return service.stream().servedComments().size() >= 14; }, 20000))
        << "the program did not fetch the comments";
    QImage shown;
    EXPECT_TRUE(waitUntil([&] { return rows.countIn(shown = grab(window)) >= 10; }, 10000))
        << "rows on screen: " << rows.countIn(shown);
    saveScreenshot(shown, QStringLiteral("mivolta-connected"));
    EXPECT_EQ(service.account().bearerTokens().value(0), QStringLiteral("access-1")) << "the stored token was not used";
    EXPECT_EQ(service.watchSocket().connectionCount(), 1);
}

// What the desktop ties a window to its menu entry by: the window's class is
// the entry's StartupWMClass, and the window carries the program's icon
// (small sizes included, for title bars and task lists).
TEST_F(MivoltaExecutableTest, TheWindowCarriesTheDesktopEntrysClassAndTheIcon)
{
    start();
    WId window = 0;
    ASSERT_TRUE(waitUntil([&] { return (window = WId(DesktopTools::visibleWindow(QStringLiteral("Mivolta"), application.processId()))) != 0; }, 20000))
        << "the program showed no window";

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

} // namespace
