// The whole application as a user meets it: launched the way the program
// launches it, every host pointed at the loopback fake service by the
// settings file, the token kept in the Secret Service of a private session
// bus, and every step taken with keys and clicks in its windows. The steps
// run in order, each one on what the one before left on screen.
//
// The comment stream runs on the real clock: the launched application has
// no scheduler of its own to hand over, so the fake paces its live comments
// fast enough for the whole journey to take seconds.

#include "ButtonClicks.h"
#include "EventLoopWait.h"
#include "FakeLiveService.h"
#include "KeyboardTyping.h"
#include "PrivateSecretService.h"
#include "QtPrinters.h"
#include "Screenshot.h"

#include "AppDelegate.h"
#include "BuildConfig.h"
#include "Controllers/AuthWindowController/AuthWindowController.h"
#include "Controllers/MainMenu/MainMenu.h"
#include "Controllers/MainWindowController/CommentTableModel.h"
#include "Controllers/MainWindowController/MainViewController.h"
#include "Controllers/MainWindowController/MainWindow.h"
#include "Controllers/MainWindowController/MainWindowController.h"
#include "Controllers/MainWindowController/MainWindowFrame.h"
#include "Controllers/PreferenceWindowController/MuteAddViewController.h"
#include "Controllers/PreferenceWindowController/PreferenceWindow.h"
#include "Controllers/PreferenceWindowController/PreferenceWindowController.h"
#include "Infrastructures/UserDefaults.h"
#include "L10n.h"
#include "Managers/AuthManager/AuthManager.h"
#include "Managers/AuthManager/TokenStore.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QRegularExpression>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QWebEngineView>
#include <gtest/gtest.h>

namespace {

constexpr int patience = 15000;

const QString firstLive = QStringLiteral("lv123456789");
const QString secondLive = QStringLiteral("lv200000002");
const QString mutedWord = QStringLiteral("履歴");

// Every chat row a window's table shows, by its text, in table order.
QStringList shownChats(const MainViewController *view)
{
    QStringList texts;
    const CommentTableModel *model = view->tableModel();
    for (int row = 0; row < model->rowCount(); ++row) {
        if (const std::optional<Message> message = model->message(row); message && message->chat())
            texts << message->chat()->comment;
    }
    return texts;
}

QStringList shownSystemRows(const MainViewController *view)
{
    QStringList texts;
    const CommentTableModel *model = view->tableModel();
    for (int row = 0; row < model->rowCount(); ++row) {
        if (const std::optional<Message> message = model->message(row); message && message->system())
            texts << message->system()->message;
    }
    return texts;
}

QStringList servedTexts(const FakeCommentStream &stream)
{
    QStringList texts;
    for (const FakeComment &comment : stream.servedComments())
        texts << comment.text;
    return texts;
}

template <class Window>
Window *visibleTopLevel()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<Window *>(widget); window && window->isVisible())
            return window;
    }
    return nullptr;
}

// Presses a menu command's first shortcut in the active window, as a user does.
void pressShortcut(const MainMenu &menu, const char *selector)
{
    const QKeySequence shortcut = menu.action(QString::fromLatin1(selector))->shortcut();
    QWidget *target = QApplication::activeWindow();
    ASSERT_TRUE(target) << "no active window for " << selector;
    if (QWidget *focus = QApplication::focusWidget())
        target = focus;
    QTest::keySequence(target, shortcut);
}

class AppEndToEndTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        secrets = PrivateSecretService::start();
        ASSERT_TRUE(secrets) << "no Secret Service on the private bus";
    }
    static void TearDownTestSuite() { secrets.reset(); }

    AppEndToEndTest()
    {
        FakeProgram first;
        first.liveProgramId = firstLive;
        first.historyComments = 20;
        first.liveRate = 4;
        service.addProgram(first);
        FakeProgram second = first;
        second.liveProgramId = secondLive;
        second.title = QStringLiteral("二番目のテスト番組");
        second.providerName = QStringLiteral("二番目の配信者");
        second.historyComments = 8;
        service.addProgram(second);
        service.pages().setRank(firstLive, 3);
    }

    // What src/main.cpp does, up to its event loop.
    void launch()
    {
        const QString settingsFile = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                                     + QStringLiteral("/" MIVOLTA_APPLICATION_ID "/defaults.ini");
        ASSERT_TRUE(service.writeSettingsFile(settingsFile));
        QApplication::setApplicationName(QStringLiteral(MIVOLTA_APPLICATION_NAME));
        QApplication::setOrganizationDomain(QStringLiteral("mivolta.jp"));
        QApplication::setApplicationVersion(QStringLiteral(MIVOLTA_VERSION));
        QApplication::setQuitOnLastWindowClosed(false);
        application = std::make_unique<AppDelegate>();
        QTimer::singleShot(0, application.get(), &AppDelegate::applicationDidFinishLaunching);
        ASSERT_TRUE(waitUntil([&] { return application->mainWindowControllers().size() == 1; }));
        ASSERT_EQ(UserDefaults::standard().filePath(), settingsFile);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame(0)));
    }

    MainWindowController *controller(std::size_t index) const
    {
        return application->mainWindowControllers().at(index).get();
    }
    MainViewController *view(std::size_t index) const { return controller(index)->contentViewController(); }
    MainWindowFrame *frame(std::size_t index) const { return controller(index)->window()->frame(); }
    const MainMenu &menu() const { return *application->mainMenu(); }

    void typeLiveIdAndPressReturn(MainViewController *target, const QString &liveProgramId)
    {
        QLineEdit *field = target->liveUrlTextField();
        ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); })) << "the address field never took the focus";
        field->selectAll();
        QTest::keyClicks(field, liveProgramId);
        QTest::keyClick(field, Qt::Key_Return);
    }

    // Runs `script` in the page and hands back its value once it has come.
    static std::optional<QVariant> evaluate(QWebEngineView *webView, const QString &script)
    {
        // The answer may come after this has given up waiting.
        auto value = std::make_shared<std::optional<QVariant>>();
        webView->page()->runJavaScript(script, [value](const QVariant &result) { *value = result; });
        waitUntil([&] { return value->has_value(); }, patience);
        return *value;
    }

    // A page takes clicks once it is on screen: two animation frames after
    // it has loaded, its first picture has been drawn.
    static bool waitUntilDrawn(QWebEngineView *webView)
    {
        if (!evaluate(webView, QStringLiteral("window.mivoltaDrawn = false;"
                                              " requestAnimationFrame(function () {"
                                              " requestAnimationFrame(function () { window.mivoltaDrawn = true; }); });")))
            return false;
        return waitUntil([&] {
            const std::optional<QVariant> drawn = evaluate(webView, QStringLiteral("window.mivoltaDrawn"));
            return drawn && drawn->toBool();
        }, patience);
    }

    // Clicks the element `id` of the page in the web view where it is drawn.
    void clickInPage(QWebEngineView *webView, const QString &id)
    {
        ASSERT_TRUE(waitUntilDrawn(webView)) << "the page was never drawn";
        const std::optional<QVariant> rectangle = evaluate(
            webView, QStringLiteral("(function () { const r = document.getElementById('%1').getBoundingClientRect();"
                                    " return [r.left + r.width / 2, r.top + r.height / 2]; })()")
                         .arg(id));
        const QVariantList point = rectangle ? rectangle->toList() : QVariantList();
        ASSERT_EQ(point.size(), 2) << "no element " << id.toStdString();
        const QPoint centre(qRound(point[0].toDouble()), qRound(point[1].toDouble()));
        QWidget *content = webView->focusProxy() ? webView->focusProxy() : webView;
        // The page takes a press only where the pointer has come to rest.
        QTest::mouseMove(content, centre);
        QTest::mouseClick(content, Qt::LeftButton, {}, centre);
    }

    void signInThroughTheSignInWindow()
    {
        AuthWindow *signIn = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (signIn = visibleTopLevel<AuthWindow>()) != nullptr; }, patience))
            << "connecting without a token opened no sign-in window";
        ASSERT_TRUE(QTest::qWaitForWindowExposed(signIn));
        auto *webView = signIn->findChild<QWebEngineView *>();
        ASSERT_TRUE(webView);
        ASSERT_TRUE(waitUntil([&] { return webView->title() == QStringLiteral("ログイン") && !webView->page()->isLoading(); }, patience))
            << "the authorization page did not load: " << webView->url().toString().toStdString();
        clickInPage(webView, QStringLiteral("consent"));
        ASSERT_TRUE(waitUntil([&] { return !signIn->isVisible(); }, patience)) << "the sign-in did not finish";
        EXPECT_EQ(service.account().signInCount(), 1);
        ASSERT_TRUE(AuthManager::shared().currentToken());
        EXPECT_EQ(AuthManager::shared().currentToken()->accessToken, QStringLiteral("access-1"));
        ASSERT_TRUE(TokenStore::waitForPendingChanges(std::chrono::seconds(5)));
        const std::optional<AuthManagerToken> stored = TokenStore().loadToken();
        EXPECT_TRUE(stored && stored->accessToken == QStringLiteral("access-1")) << "the token did not reach the keychain";
        EXPECT_TRUE(waitUntil([&] { return shownSystemRows(view(0)).contains(L10n::loginCompleted()); }));
    }

    // Every served comment of the program is shown once, in order: the whole
    // history first, then live comments.
    void expectHistoryThenLiveRows(const MainViewController *target, const QString &liveProgramId, int historyCount)
    {
        const FakeCommentStream &stream = *service.stream(liveProgramId);
        ASSERT_TRUE(waitUntil([&] { return shownChats(target).size() >= historyCount + 3; }, patience))
            << "rows: " << shownChats(target).join(QLatin1Char(',')).toStdString();
        const QStringList shown = shownChats(target);
        const QStringList served = servedTexts(stream);
        ASSERT_GE(served.size(), shown.size());
        EXPECT_EQ(shown, served.mid(0, shown.size()));
        for (int index = 0; index < shown.size(); ++index) {
            SCOPED_TRACE(index);
            EXPECT_EQ(shown[index].startsWith(QStringLiteral("履歴コメント")), index < historyCount) << shown[index].toStdString();
        }
    }

    void muteAWordInThePreferences(const QString &word)
    {
        pressShortcut(menu(), "openPreferences:");
        PreferenceWindow *preferences = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (preferences = visibleTopLevel<PreferenceWindow>()) != nullptr; }))
            << "Preferences… opened no window";
        ASSERT_TRUE(QTest::qWaitForWindowExposed(preferences));
        QToolBar *toolbar = PreferenceWindowController::shared().toolbar();
        // The speech engine's voices fill the voice menu.
        auto *voices = preferences->findChild<QComboBox *>(QStringLiteral("speakerPopUpButton"));
        ASSERT_TRUE(voices);
        EXPECT_TRUE(waitUntil([&] { return voices->isEnabled(); }, patience)) << "the speech engine's voices never came";
        saveScreenshot(preferences->grab().toImage(), QStringLiteral("journey-preferences-general"));

        QAction *muteItem = nullptr;
        for (QAction *item : toolbar->actions()) {
            if (item->objectName() == QLatin1String(PreferenceWindowController::muteToolbarItem))
                muteItem = item;
        }
        ASSERT_TRUE(muteItem);
        QTest::mouseClick(toolbar->widgetForAction(muteItem), Qt::LeftButton);
        auto *addWord = preferences->findChild<QPushButton *>(QStringLiteral("addMuteWordButton"));
        ASSERT_TRUE(addWord && addWord->isVisible()) << "the Mute pane is not shown";
        QTest::mouseClick(addWord, Qt::LeftButton);
        MuteAddViewController *sheet = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            sheet = preferences->findChild<MuteAddViewController *>();
            return sheet && sheet->isVisible();
        }));
        auto *field = sheet->findChild<QLineEdit *>(QStringLiteral("muteValueField"));
        ASSERT_TRUE(field);
        field->setFocus();
        typeText(field, word);
        QTest::mouseClick(sheet->findChild<QPushButton *>(QStringLiteral("addButton")), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !sheet->isVisible(); }));
        saveScreenshot(preferences->grab().toImage(), QStringLiteral("journey-preferences-mute"));
        preferences->close();
    }

    // The virtual X server has no window manager to give the focus back to
    // the window left in front, nor to activate a window the user clicks:
    // this does it for them.
    static void activate(QWidget *window)
    {
        window->activateWindow();
        ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window; })) << "the window never became active";
    }

    // Clicks the tab, as a user brings a program forward.
    void selectTab(int index)
    {
        QTabBar *tabs = frame(0)->tabWidget()->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
        ASSERT_TRUE(waitUntil([&] { return frame(0)->currentPage() == controller(std::size_t(index))->window(); }));
    }

    static inline std::unique_ptr<PrivateSecretService> secrets;
    FakeLiveService service;
    std::unique_ptr<AppDelegate> application;
};

TEST_F(AppEndToEndTest, AViewerSignsInFollowsTwoProgramsMutesAWordAndLeaves)
{
    launch();
    ASSERT_FALSE(AuthManager::shared().currentToken()) << "the private keychain should start empty";

    // The first program, before anyone has signed in.
    typeLiveIdAndPressReturn(view(0), firstLive);
    signInThroughTheSignInWindow();
    EXPECT_FALSE(view(0)->connectedToLive());

    // Connect again, now with the token.
    activate(frame(0));
    QTest::keyClick(view(0)->liveUrlTextField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return view(0)->connectedToLive(); }, patience));
    EXPECT_EQ(view(0)->liveTitleLabel()->text(), service.stream(firstLive)->program().title);
    expectHistoryThenLiveRows(view(0), firstLive, 20);
    EXPECT_EQ(controller(0)->window()->title(), QStringLiteral("テスト番組：ループバック配信 - テスト配信者"));
    saveScreenshot(frame(0)->grab().toImage(), QStringLiteral("journey-connected"));

    // A second tab for the second program.
    pressShortcut(menu(), "openNewTab:");
    ASSERT_TRUE(waitUntil([&] { return application->mainWindowControllers().size() == 2; }));
    ASSERT_EQ(frame(1), frame(0)) << "the new tab opened in a window of its own";
    ASSERT_TRUE(waitUntil([&] { return frame(0)->currentPage() == controller(1)->window(); }));
    typeLiveIdAndPressReturn(view(1), secondLive);
    ASSERT_TRUE(waitUntil([&] { return view(1)->connectedToLive(); }, patience));
    expectHistoryThenLiveRows(view(1), secondLive, 8);
    EXPECT_EQ(frame(0)->tabWidget()->count(), 2);
    saveScreenshot(frame(0)->grab().toImage(), QStringLiteral("journey-two-tabs"));

    // A muted word hides its rows in every window, and only those.
    const QStringList shownBefore[] = {shownChats(view(0)), shownChats(view(1))};
    muteAWordInThePreferences(mutedWord);
    for (std::size_t index = 0; index < 2; ++index) {
        SCOPED_TRACE(index);
        ASSERT_TRUE(waitUntil([&] { return !shownChats(view(index)).join(QString()).contains(mutedWord); }))
            << "muted rows still shown: " << shownChats(view(index)).join(QLatin1Char(',')).toStdString();
        const QStringList shown = shownChats(view(index));
        EXPECT_FALSE(shown.isEmpty());
        for (const QString &text : shownBefore[index].filter(QRegularExpression(QStringLiteral("^コメント"))))
            EXPECT_TRUE(shown.contains(text)) << text.toStdString();
    }

    // Leave both programs with the stop button.
    for (std::size_t index = 0; index < 2; ++index) {
        SCOPED_TRACE(index);
        selectTab(int(index));
        QTest::mouseClick(view(index)->connectButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !view(index)->connectedToLive() && !view(index)->connectingToLive(); }));
    }
    EXPECT_TRUE(waitUntil([&] {
        for (int client = 0; client < service.watchSocket().connectionCount(); ++client) {
            if (service.watchSocket().isOpen(client))
                return false;
        }
        return true;
    })) << "a watch socket stayed open";
}

} // namespace
