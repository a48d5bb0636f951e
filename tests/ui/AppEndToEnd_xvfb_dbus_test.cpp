// The whole application as a user meets it: launched the way the program
// launches it, every host pointed at the loopback fake service by the
// settings file, the token kept in the Secret Service of a private session
// bus, and every step taken with keys and clicks in its windows. The steps
// run in order, each one on what the one before left on screen.
//
// The comment stream runs on the real clock: the launched application has
// no scheduler of its own to hand over, so the fake paces its live comments
// fast enough for the whole journey to take seconds.

// Clicks go through the window system, so that a double-click and a
// secondary click reach the comment table as a user's do.
#define QTEST_QPA_MOUSE_HANDLING

#include "TableClicks.h"

#include "ButtonClicks.h"
#include "EventLoopWait.h"
#include "FakeLiveService.h"
#include "KeyboardHoldingProgram.h"
#include "KeyboardTyping.h"
#include "PrivateSecretService.h"
#include "KeychainChecks.h"
#include "QtPrinters.h"
#include "Screenshot.h"
#include "ShownText.h"
#include "WebPageClicks.h"

#include "AppDelegate.h"
#include "BuildConfig.h"
#include "Controllers/AuthWindowController/AuthWindowController.h"
#include "Controllers/CustomView/ClickTableView.h"
#include "Controllers/MainMenu/MainMenu.h"
#include "Controllers/MainWindowController/CommentTableColumn.h"
#include "Controllers/MainWindowController/CommentTableModel.h"
#include "Controllers/MainWindowController/HandleNameAddViewController.h"
#include "Controllers/MainWindowController/MainViewController.h"
#include "Controllers/MainWindowController/MainWindow.h"
#include "Controllers/MainWindowController/MainWindowController.h"
#include "Controllers/MainWindowController/MainWindowFrame.h"
#include "Controllers/MainWindowController/MenuDelegate.h"
#include "Controllers/PreferenceWindowController/MuteAddViewController.h"
#include "Controllers/PreferenceWindowController/PreferenceWindow.h"
#include "Controllers/PreferenceWindowController/PreferenceWindowController.h"
#include "Controllers/UserWindowController/UserMessageTableModel.h"
#include "Controllers/UserWindowController/UserViewController.h"
#include "Controllers/UserWindowController/UserWindow.h"
#include "Controllers/UserWindowController/UserWindowController.h"
#include "Extensions/ColorHex.h"
#include "Infrastructures/ServiceHosts.h"
#include "Infrastructures/SettingsKeys.h"
#include "Infrastructures/UserDefaults.h"
#include "L10n.h"
#include "Managers/AuthManager/AuthManager.h"
#include "Managers/AuthManager/TokenStore.h"
#include "Managers/HandleNameManager/HandleNameManager.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QWebEngineView>
#include <gtest/gtest.h>

namespace {

// Real seconds a step may take on a busy machine; a step that works takes
// far less.
constexpr int patience = 15000;

// The three programs in the order they get their tabs: the first two are typed into the address
// field, the third comes from the fake browser. Window index 0, 1 and 2 in the steps below stand
// for them.
const QString firstLive = QStringLiteral("lv123456789");
const QString secondLive = QStringLiteral("lv200000002");
const QString browsersLive = QStringLiteral("lv300000003");
// expectHistoryThenLiveRows() tells history from live rows by this beginning alone, so it has to
// match the texts that the fake stream gives its history comments.
const QString historyPrefix = QStringLiteral("履歴コメント");
// Every history comment holds it, no live one does.
const QString mutedWord = QStringLiteral("履歴");
// A regular commenter, the one who gets a handle name and a colour.
const QString regular = QStringLiteral("1003");
// It holds the muted word. Once that word is muted, this row leaves the main table while the user
// window has to go on listing it.
const QString regularsComment = QStringLiteral("履歴コメント3");
// Differs from the nickname ユーザー1003, so a label or title shows which of the two it was filled
// from.
const QString handleName = QStringLiteral("常連さん");

QString joined(const QStringList &texts)
{
    // The steps also search the joined text for the muted word. The comma between two rows keeps
    // the end of one and the start of the next from forming that word together.
    return texts.join(QLatin1Char(','));
}

// The texts of the rows a window's table shows, in table order: those that
// `text` gives one for.
QStringList shownRows(const MainViewController *view, const std::function<std::optional<QString>(const Message &)> &text)
{
    // Rows without a text are dropped, so a position in this list is not a table row. Use
    // rowOfChat() to get a row to click.
    QStringList texts;
    const CommentTableModel *model = view->tableModel();
    for (int row = 0; row < model->rowCount(); ++row) {
        if (const std::optional<Message> message = model->message(row)) {
            if (const std::optional<QString> shown = text(*message))
                texts << *shown;
        }
    }
    return texts;
}

QStringList shownChats(const MainViewController *view)
{
    return shownRows(view, [](const Message &message) {
        // Gifts come through here too: the table holds them as chats whose comment is the sentence
        // about the gift.
        return message.chat() ? std::optional(message.chat()->comment) : std::nullopt;
    });
}

QStringList shownSystemRows(const MainViewController *view)
{
    return shownRows(view, [](const Message &message) {
        return message.system() ? std::optional(message.system()->message) : std::nullopt;
    });
}

// The table row of the chat with `text`; -1 when none shows it.
int rowOfChat(const MainViewController *view, const QString &text)
{
    // The whole text has to be equal, so looking for 履歴コメント2 does not stop at 履歴コメント20. The first
    // match from the top is taken, and the number holds only until rows are added or hidden, so
    // look it up right before the click.
    const CommentTableModel *model = view->tableModel();
    for (int row = 0; row < model->rowCount(); ++row) {
        if (const std::optional<Message> message = model->message(row); message && message->chat() && message->chat()->comment == text)
            return row;
    }
    return -1;
}

// The text of the one selected chat row; empty without one.
QString selectedChat(const MainViewController *view)
{
    // Empty also when several rows are selected or the one selected row is a system message.
    // Waiting for a text that is not empty therefore waits for exactly one chat row.
    const QModelIndexList rows = view->tableView()->selectionModel()->selectedRows();
    const std::optional<Message> message = rows.size() == 1 ? view->tableModel()->message(rows.first().row()) : std::nullopt;
    return message && message->chat() ? message->chat()->comment : QString();
}

// Writes what `window` shows now to build/screenshots/<name>.png, once the
// layouts asked for by the latest changes have been done.
void screenshot(QWidget *window, const QString &name)
{
    // Delivers just the waiting layout requests. Running the event loop instead would also let new
    // comments in and change what is about to be pictured.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // A picture that cannot be written is reported without ending the step, since no later step
    // builds on it.
    EXPECT_FALSE(saveScreenshot(window->grab().toImage(), name).isEmpty()) << "could not write " << name.toStdString();
}

template <class Window>
Window *visibleTopLevel()
{
    // Hidden windows of the same class are passed over. With two visible ones, either may be
    // returned, so the steps keep at most one user window open at a time.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<Window *>(widget); window && window->isVisible())
            return window;
    }
    return nullptr;
}

// The virtual X server has no window manager to give the focus back to the
// window left in front, nor to activate a window the user clicks: this does
// it for them.
void activate(QWidget *window)
{
    // Activation is a request that the window system answers later, hence the wait. Shortcuts
    // pressed before it is granted would go to the window that had the keyboard until then.
    window->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window; })) << "the window never became active";
}

// Holds the fake service, the application started on it and one method for each step of the
// journey. The steps share their state through what is on screen: which windows are open, which
// tab is in front, what is muted. A step can be moved only together with the state it starts from.
// The steps use fatal assertions, which leave only the method they stand in, so the test wraps
// each call to stop at the first broken step.
class AppEndToEndTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Runs before the fixture is constructed, so the keychain is on the bus by the time the
        // application looks for its token.
        secrets = PrivateSecretService::start();
        ASSERT_TRUE(secrets) << "no Secret Service on the private bus";
    }
    // Ends the daemon with the suite and not as late as the destruction of static objects.
    static void TearDownTestSuite() { secrets.reset(); }

    // Fills the service before launch() writes its settings and starts the application. Each
    // further program begins as a copy of the one before: the second takes over the live rate of
    // 4, and the browser's program also has the second's provider name and gifts.
    AppEndToEndTest()
    {
        FakeProgram first;
        first.liveProgramId = firstLive;
        // Twenty is the least the journey can do with: the search needs a second match in
        // 履歴コメント20, and the colour check needs the row of 履歴コメント17.
        first.historyComments = 20;
        // At four comments a second, the three live rows that expectHistoryThenLiveRows() waits
        // for arrive in about a second.
        first.liveRate = 4;
        service.addProgram(first);
        FakeProgram second = first;
        second.liveProgramId = secondLive;
        second.title = QStringLiteral("二番目のテスト番組");
        second.providerName = QStringLiteral("二番目の配信者");
        second.historyComments = 8;
        // Gifts among its live comments.
        second.giftEvery = 4;
        service.addProgram(second);
        FakeProgram browsers = second;
        browsers.liveProgramId = browsersLive;
        browsers.title = QStringLiteral("ブラウザで開いた番組");
        browsers.historyComments = 5;
        service.addProgram(browsers);
        service.pages().setRank(firstLive, 3);
    }

    MainWindowController *controller(std::size_t index) const
    {
        // Controllers are numbered in the order their windows or tabs were opened. An index that
        // does not exist yet throws from at() instead of reading past the end.
        return application->mainWindowControllers().at(index).get();
    }
    MainViewController *view(std::size_t index) const { return controller(index)->contentViewController(); }
    // Tabs of one window share a frame, so comparing two frames tells whether a program opened in
    // a tab or in a window of its own.
    MainWindowFrame *frame(std::size_t index) const { return controller(index)->window()->frame(); }
    std::size_t windowCount() const { return application->mainWindowControllers().size(); }

    // The program's own start-up; this test's event loop stands in for the
    // program's.
    void launch()
    {
        // The path has to be the one the application itself works out, because the file is the
        // only way it learns the loopback hosts. The check of filePath() below catches the two
        // drifting apart.
        const QString settingsFile = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                                     + QStringLiteral("/" MIVOLTA_APPLICATION_ID "/defaults.ini");
        // Written before the start, so that the hosts are in place when the application first
        // reads its settings.
        ASSERT_TRUE(service.writeSettingsFile(settingsFile));
        application = AppDelegate::startApplication();
        ASSERT_TRUE(waitUntil([&] { return windowCount() == 1; }));
        ASSERT_EQ(UserDefaults::standard().filePath(), settingsFile);
        // Reads each setting back through the application's own store, which shows that the values
        // survived the INI file and that the requests to come will go to the fake.
        for (const auto &[key, value] : service.settings())
            ASSERT_EQ(UserDefaults::standard().value(key).toString(), value.toString()) << key.toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame(0)));
    }

    // Presses a menu command's first shortcut where the keyboard focus is.
    void pressShortcut(const char *selector)
    {
        // The key sequence is taken from the menu, so a changed shortcut needs no change here. The
        // selector is the action's name with its colon, such as newComment:.
        const QKeySequence shortcut = application->mainMenu()->action(QString::fromLatin1(selector))->shortcut();
        // With no focused widget the active window gets the keys. A command such as closeWindow:
        // acts on the window that has the keyboard, so activate the right one before calling this.
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
        ASSERT_TRUE(target) << "no window has the keyboard for " << selector;
        QTest::keySequence(target, shortcut);
    }

    void typeLiveIdAndPressReturn(MainViewController *target, const QString &liveProgramId)
    {
        QLineEdit *field = target->liveUrlTextField();
        // Nothing here sets the focus: a new window or tab has to put it into the address field by
        // itself, and this wait checks that.
        ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); })) << "the address field never took the focus";
        // What is typed then replaces any address already in the field instead of being added to
        // it.
        field->selectAll();
        QTest::keyClicks(field, liveProgramId);
        QTest::keyClick(field, Qt::Key_Return);
    }

    // Clicks the tab, as a user brings a program forward.
    void selectTab(std::size_t index)
    {
        QTabBar *tabs = frame(0)->tabWidget()->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(int(index)).center());
        // The buttons of a tab can be clicked only while its page is in front, so the callers rely
        // on this wait.
        ASSERT_TRUE(waitUntil([&] { return frame(0)->currentPage() == controller(index)->window(); }));
    }

    void signInThroughTheSignInWindow()
    {
        // The wait below assigns the pointer inside its condition, so it is set as soon as the
        // wait succeeds. The same pattern finds the other windows and sheets.
        AuthWindow *signIn = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (signIn = visibleTopLevel<AuthWindow>()) != nullptr; }, patience))
            << "connecting without a token opened no sign-in window";
        ASSERT_TRUE(QTest::qWaitForWindowExposed(signIn));
        auto *webView = signIn->findChild<QWebEngineView *>();
        ASSERT_TRUE(webView);
        // Both parts are needed: the title tells that this is the authorization page and no blank
        // or error page, and it can be there before the page has finished loading.
        ASSERT_TRUE(waitUntil([&] { return webView->title() == QStringLiteral("ログイン") && !webView->page()->isLoading(); },
                              patience))
            << "the authorization page did not load: " << webView->url().toString().toStdString();
        clickInPage(webView, QStringLiteral("consent"));
        ASSERT_TRUE(waitUntil([&] { return !signIn->isVisible(); }, patience)) << "the sign-in did not finish";
        EXPECT_EQ(service.account().signInCount(), 1);
        // Fatal, because the next line reads through the optional token.
        ASSERT_TRUE(AuthManager::shared().currentToken());
        EXPECT_EQ(AuthManager::shared().currentToken()->accessToken, QStringLiteral("access-1"));
        // The store saves in the background. Loading before the change has gone through could find
        // the keychain still empty.
        ASSERT_TRUE(TokenStore::waitForPendingChanges(std::chrono::seconds(5)));
        // Asks the keychain through a store made here, because the token AuthManager holds,
        // checked above, does not show that anything was saved.
        TokenStore keychain;
        const std::optional<AuthManagerToken> stored = loadedToken(keychain);
        EXPECT_TRUE(stored && stored->accessToken == QStringLiteral("access-1")) << "the token did not reach the keychain";
        EXPECT_TRUE(waitUntil([&] { return shownSystemRows(view(0)).contains(L10n::loginCompleted()); }));
    }

    // Every comment and gift the stream served the window is shown once, in
    // order: the whole history first, then live comments; rows with
    // `hiddenWord` are left out.
    void expectHistoryThenLiveRows(const MainViewController *target, const QString &liveProgramId,
                                   const QString &hiddenWord = {})
    {
        const FakeCommentStream &stream = *service.stream(liveProgramId);
        // Each history comment holds the muted word, so with it hidden no history row is expected
        // and the live rows start at index 0.
        const int history = hiddenWord.isEmpty() ? stream.program().historyComments : 0;
        // For the first program this waits for 20 + 3 rows, for a window with the word muted for
        // 3. Three live rows are enough to show that the stream goes on after the history.
        ASSERT_TRUE(waitUntil([&] { return shownChats(target).size() >= history + 3; }, patience))
            << "rows: " << joined(shownChats(target)).toStdString();
        // The shown rows are read before the served ones. A comment served but not yet shown only
        // makes the served list longer, which the comparison allows.
        const QStringList shown = shownChats(target);
        QList<FakeComment> served = stream.servedComments();
        // Drops the rows the window hides, so that both lists can be compared index by index.
        served.removeIf([&](const FakeComment &comment) { return !hiddenWord.isEmpty() && comment.text.contains(hiddenWord); });
        // Fatal, because the loop reads served at the index of each shown row.
        ASSERT_GE(served.size(), shown.size()) << joined(shown).toStdString();
        // Comparing by position finds more than comparing sets would: a row that is missing,
        // doubled or out of order puts that index and those after it out of step.
        for (int index = 0; index < shown.size(); ++index) {
            SCOPED_TRACE(index);
            const FakeComment &comment = served[index];
            // A served gift carries only the item's name, while the row shows a sentence built
            // around it. The check therefore looks for the opening mark and the name between 「 and
            // （, and leaves giver and points open.
            if (comment.kind == FakeComment::Kind::gift) {
                // "🎁 <giver>さんがギフト「<item>（<points>pt）」を贈りました"
                EXPECT_TRUE(shown[index].startsWith(QStringLiteral("🎁 ")) && shown[index].contains(QStringLiteral("「%1（").arg(comment.text)))
                    << shown[index].toStdString() << " for the gift " << comment.text.toStdString();
            } else {
                EXPECT_EQ(shown[index], comment.text);
            }
            // Holds in both directions: with a history of 20, rows 0 to 19 must begin with the
            // prefix and row 20 onwards must not.
            EXPECT_EQ(shown[index].startsWith(historyPrefix), index < history) << shown[index].toStdString();
        }
    }

    void connectTheFirstProgramAfterSigningIn()
    {
        // With a token already stored, connecting would open no sign-in window and the step would
        // wait for it in vain.
        ASSERT_FALSE(AuthManager::shared().currentToken()) << "the private keychain should start empty";
        typeLiveIdAndPressReturn(view(0), firstLive);
        signInThroughTheSignInWindow();
        // Signing in does not take up the connection that asked for it. That is why Return is
        // pressed a second time below, with the address still in the field.
        EXPECT_FALSE(view(0)->connectedToLive());

        // The sign-in window had the keyboard, and the main window does not get it back by itself
        // here.
        activate(frame(0));
        QTest::keyClick(view(0)->liveUrlTextField(), Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return view(0)->connectedToLive(); }, patience));
        EXPECT_EQ(view(0)->liveTitleLabel()->text(), service.stream(firstLive)->program().title);
        EXPECT_EQ(withoutIsolateMarks(controller(0)->window()->title()), QStringLiteral("テスト番組：ループバック配信 - テスト配信者"));
        expectHistoryThenLiveRows(view(0), firstLive);
        // The filter keeps the tokens that contain access-1. Equal sizes mean that it dropped
        // none, so no request went out with another token.
        EXPECT_EQ(service.account().bearerTokens().filter(QStringLiteral("access-1")).size(),
                  service.account().bearerTokens().size())
            << "every request carried the token of the sign-in: " << joined(service.account().bearerTokens()).toStdString();

        // The header's clocks tick: elapsed time every second, active viewers every five.
        const QString unknownCount = view(0)->maxActiveUserValueLabel()->text();
        // Compares with the text read just before and not with a number, because how many viewers
        // count as active depends on how far the live comments have come.
        EXPECT_TRUE(waitUntil([&] { return view(0)->maxActiveUserValueLabel()->text() != unknownCount; }, patience));
        // The seconds are left out because they run on the real clock while the test works. Any
        // time from 00:02:00 to 00:02:59 passes.
        EXPECT_TRUE(view(0)->elapsedTimeValueLabel()->text().startsWith(QStringLiteral("00:02:")))
            << view(0)->elapsedTimeValueLabel()->text().toStdString();
        screenshot(frame(0), QStringLiteral("journey-connected"));
    }

    void postACommentAndSeeItComeBack()
    {
        // Holds neither the history prefix nor the muted word. It therefore counts as a live row,
        // and it has to survive the muting later on.
        const QString posted = QStringLiteral("ループバックから今晩は");
        pressShortcut("newComment:");
        QLineEdit *field = view(0)->commentTextField();
        ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); })) << "New Comment left the comment field without focus";
        // The text is Japanese, which plain key clicks do not produce, so it goes through
        // typeText(). The ids and the colour code are ASCII and use keyClicks().
        typeText(field, posted);
        QTest::keyClick(field, Qt::Key_Return);

        ASSERT_TRUE(waitUntil([&] { return shownChats(view(0)).contains(posted); }, patience)) << "the post never came back";
        EXPECT_TRUE(field->text().isEmpty());
        // Exactly one row: the window must not show the text once on sending and again when the
        // stream brings it back.
        EXPECT_EQ(shownChats(view(0)).count(posted), 1);
        // Keeps a list of its own, so that both iterators below belong to the same list.
        const QList<FakeComment> served = service.stream(firstLive)->servedComments();
        const auto comment = std::find_if(served.begin(), served.end(), [&](const FakeComment &c) { return c.text == posted; });
        ASSERT_NE(comment, served.end());
        EXPECT_TRUE(comment->posted);
        EXPECT_EQ(comment->userId, QStringLiteral("a:viewer")) << "comments are posted anonymously unless switched off";
    }

    // Find, then Find Next, select the matching rows one after the other.
    void searchTheRows()
    {
        // Matches 履歴コメント2 and 履歴コメント20 but not 履歴コメント12, where コメント is followed by 1. The two
        // matches are far apart, so Find Next has to pass over the rows between them.
        const QString query = QStringLiteral("コメント2");
        pressShortcut("showCommentSearch:");
        QLineEdit *field = view(0)->commentSearchField();
        ASSERT_TRUE(field);
        ASSERT_TRUE(waitUntil([&] { return field->isVisible() && field->hasFocus(); })) << "Find opened no search bar";
        typeText(field, query);
        QTest::keyClick(field, Qt::Key_Return);
        // An empty text stands for no selected chat, so this ends once the search has selected a
        // single chat row.
        ASSERT_TRUE(waitUntil([&] { return !selectedChat(view(0)).isEmpty(); })) << "Return selected no row";
        const QString first = selectedChat(view(0));
        EXPECT_EQ(first, historyPrefix + QStringLiteral("2")) << "the first match is the first row that matches";
        pressShortcut("findNextComment:");
        ASSERT_TRUE(waitUntil([&] { return selectedChat(view(0)) != first; })) << "Find Next stayed on " << first.toStdString();
        EXPECT_EQ(selectedChat(view(0)), historyPrefix + QStringLiteral("20"));
        screenshot(frame(0), QStringLiteral("journey-search"));
        // Closes the bar again, so that the next steps find the table without a search open.
        QTest::keyClick(field, Qt::Key_Escape);
        EXPECT_TRUE(waitUntil([&] { return view(0)->commentSearchContainerView()->isHidden(); }));
    }

    // Double-clicks the comment `text` in the first window; the user window
    // that opened for its commenter.
    UserWindowController *openUserWindowOf(const QString &text)
    {
        // This method returns a pointer, and GoogleTest's fatal assertions work only in functions
        // that return nothing. Failures are therefore noted with EXPECT and answered with null,
        // which the callers assert on.
        const int row = rowOfChat(view(0), text);
        EXPECT_GE(row, 0) << text.toStdString();
        if (row < 0)
            return nullptr;
        activate(frame(0));
        // The click is made at the place where the cell is drawn, so the row has to be scrolled
        // into view first. New live comments may have moved it out.
        view(0)->tableView()->scrollTo(view(0)->tableModel()->index(row, CommentTableColumn::comment));
        TableClicks::doubleClick(view(0)->tableView(), row, CommentTableColumn::comment);
        UserWindow *window = nullptr;
        EXPECT_TRUE(waitUntil([&] { return (window = visibleTopLevel<UserWindow>()) != nullptr; }))
            << "the double-click opened no user window";
        // Requires exactly one open user window, so that first() below is surely the one just
        // opened. Close an earlier one before calling this, or the answer is null.
        if (!window || !QTest::qWaitForWindowExposed(window) || view(0)->userWindowControllers().size() != 1)
            return nullptr;
        return view(0)->userWindowControllers().first();
    }

    // Opens the row's menu in the first window and chooses `item` of it.
    void chooseFromTheMenuOf(const QString &text, QAction *(MenuDelegate::*item)() const)
    {
        // Fails fatally when the row, the menu or the item is not there. Call it inside
        // ASSERT_NO_FATAL_FAILURE, or the calling step goes on to wait for a sheet that will not
        // open.
        const int row = rowOfChat(view(0), text);
        ASSERT_GE(row, 0) << text.toStdString();
        activate(frame(0));
        QMenu *menu = TableClicks::openContextMenu(view(0)->tableView(), row, CommentTableColumn::comment);
        ASSERT_TRUE(menu) << "a secondary click opened no menu";
        // The item is named by a member function of the menu delegate, called only now that the
        // menu is open for the clicked row.
        ASSERT_TRUE(TableClicks::choose(menu, (view(0)->menuDelegate()->*item)())) << "the item was disabled";
    }

    static QStringList commentsOf(const UserViewController *content)
    {
        QStringList texts;
        // A message that is no chat becomes an empty text instead of being skipped. The list keeps
        // one entry for each message, so a stray system row makes the comparison with the table
        // fail.
        for (const Message &message : content->messages())
            texts << (message.chat() ? message.chat()->comment : QString());
        return texts;
    }

    QStringList rowsOfUserInTheFirstWindow() const
    {
        // Picks the rows by the commenter's id and not by their text, so live comments of the same
        // user count as well as history ones.
        return shownRows(view(0), [](const Message &message) {
            return message.chat() && message.chat()->userId == regular ? std::optional(message.chat()->comment) : std::nullopt;
        });
    }

    // Handle names and colours are looked up by user and community together. The fake program's
    // provider id is the community here.
    QString community() const { return service.stream(firstLive)->program().providerId; }

    // A double-click on a comment opens its commenter's window with every
    // comment of theirs.
    void openAUserWindow()
    {
        UserWindowController *userWindow = openUserWindowOf(regularsComment);
        ASSERT_TRUE(userWindow);
        UserViewController *content = userWindow->contentViewController();
        // Without a handle name the title is made from the nickname. nameTheUser() opens the
        // window again and expects the handle name in the same place.
        EXPECT_EQ(withoutIsolateMarks(userWindow->window()->windowTitle()),
                  QStringLiteral("ユーザー1003 (%1)").arg(service.stream(firstLive)->program().title));
        EXPECT_EQ(content->userId(), regular);
        // Both lists are read anew at each try, because a live comment of this user may reach the
        // table and the window at slightly different moments.
        EXPECT_TRUE(waitUntil([&] { return commentsOf(content) == rowsOfUserInTheFirstWindow(); }))
            << joined(commentsOf(content)).toStdString() << " / " << joined(rowsOfUserInTheFirstWindow()).toStdString();
        EXPECT_TRUE(waitUntil([&] { return content->userNameValueLabel()->text() == QStringLiteral("ユーザー1003"); }, patience));
        EXPECT_EQ(content->handleNameValueLabel()->text(), QStringLiteral("(Not Set)"));
    }

    // From the row's menu the commenter gets a handle name; a user window
    // filled afterwards shows it.
    void nameTheUser()
    {
        ASSERT_NO_FATAL_FAILURE(chooseFromTheMenuOf(regularsComment, &MenuDelegate::setHandleNameMenuItem));
        HandleNameAddViewController *sheet = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (sheet = view(0)->findChild<HandleNameAddViewController *>()) && sheet->isVisible(); }));
        EXPECT_EQ(sheet->handleNameField()->text(), QStringLiteral("ユーザー1003")) << "the sheet starts from the nickname";
        // The nickname is already in the field, so it has to be selected for the typed name to
        // take its place.
        sheet->handleNameField()->selectAll();
        typeText(sheet->handleNameField(), handleName);
        QTest::keyClick(sheet->handleNameField(), Qt::Key_Return);
        // Waits until the sheet is no longer a child of the view, which is more than hidden. A
        // sheet that was merely hidden would still be found and fail here.
        ASSERT_TRUE(waitUntil([&] { return !view(0)->findChild<HandleNameAddViewController *>(); })) << "the sheet stayed";
        EXPECT_EQ(HandleNameManager::shared().handleName(regular, community()), handleName);

        ASSERT_NO_FATAL_FAILURE(expectTheUserWindowToKeepTheMutedRows());
    ASSERT_NO_FATAL_FAILURE(closeTheUserWindow());
        // This window stays open for later steps: colourTheUser() takes its picture, and after the
        // muting it has to go on listing the hidden comments.
        UserWindowController *userWindow = openUserWindowOf(regularsComment);
        ASSERT_TRUE(userWindow);
        EXPECT_EQ(userWindow->contentViewController()->handleNameValueLabel()->text(), handleName);
        EXPECT_EQ(withoutIsolateMarks(userWindow->window()->windowTitle()),
                  QStringLiteral("%1 (%2)").arg(handleName, service.stream(firstLive)->program().title));
    }

    // From the row's menu the colour panel opens; the colour typed into it
    // is the commenter's at once, on every row of theirs.
    void colourTheUser()
    {
        ASSERT_NO_FATAL_FAILURE(chooseFromTheMenuOf(regularsComment, &MenuDelegate::setUserColorMenuItem));
        QColorDialog *panel = view(0)->menuDelegate()->userColorPanel();
        ASSERT_TRUE(waitUntil([&] { return panel->isVisible(); })) << "no colour panel";
        QLineEdit *codeField = nullptr;
        // Qt gives no access to the colour dialog's code field, so it is found by its content. The
        // dialog's other fields hold plain numbers, and only the code begins with #.
        for (QLineEdit *field : panel->findChildren<QLineEdit *>()) {
            if (field->text().startsWith(QLatin1Char('#')))
                codeField = field;
        }
        ASSERT_TRUE(codeField) << "the panel has no field for a colour's code";
        codeField->setFocus();
        // The typed text starts with its own #, so the old code has to be replaced as a whole.
        codeField->selectAll();
        QTest::keyClicks(codeField, QStringLiteral("#f0c060"));
        const QColor chosen(0xf0, 0xc0, 0x60);
        // A code typed halfway can be a colour too: QColor reads #f0c as #ff00cc. The wait is
        // therefore for the colour of the complete code, not for just any stored colour. While
        // nothing is stored the comparison is false.
        EXPECT_TRUE(waitUntil([&] { return HandleNameManager::shared().color(regular, community()) == chosen; }))
            << "stored " << ColorHex::hexString(HandleNameManager::shared().color(regular, community()).value_or(QColor())).toStdString();
        panel->close();

        // The clicked row shows the selection; another row of theirs the colour.
        const int otherRow = rowOfChat(view(0), historyPrefix + QStringLiteral("17"));
        ASSERT_GE(otherRow, 0);
        // Scrolled before the rectangle is read, because visualRect() gives the place in the
        // viewport at that moment and the pixel is taken from a picture of the viewport.
        view(0)->tableView()->scrollTo(view(0)->tableModel()->index(otherRow, CommentTableColumn::comment));
        const QRect cell = view(0)->tableView()->visualRect(view(0)->tableModel()->index(otherRow, CommentTableColumn::premium));
        const QImage table = view(0)->tableView()->viewport()->grab().toImage();
        // Samples two pixels in from the right edge at half height, to read the cell's background
        // and not its border or content. Comparing rgb() leaves aside how the two QColor values
        // are stored.
        EXPECT_EQ(QColor(table.pixel(cell.right() - 2, cell.center().y())).rgb(), chosen.rgb()) << "the row is not drawn in the colour";
        UserWindow *window = visibleTopLevel<UserWindow>();
        ASSERT_TRUE(window);
        screenshot(window, QStringLiteral("journey-user-window"));
        screenshot(frame(0), QStringLiteral("journey-named-and-coloured"));
    }

    void closeTheUserWindow()
    {
        UserWindow *window = visibleTopLevel<UserWindow>();
        ASSERT_TRUE(window);
        // The close shortcut goes to the window with the keyboard. Without this it could reach the
        // main window instead.
        activate(window);
        pressShortcut("closeWindow:");
        // Waits for the view to let go of the controller and not only for the window to vanish,
        // because openUserWindowOf() counts the controllers.
        ASSERT_TRUE(waitUntil([&] { return view(0)->userWindowControllers().isEmpty(); })) << "Close left the user window open";
    }

    // The user window lists every comment of its commenter, muted ones too.
    void expectTheUserWindowToKeepTheMutedRows()
    {
        ASSERT_EQ(view(0)->userWindowControllers().size(), 1);
        // Reads the window's own messages and not the main table, whose rows with the muted word
        // are gone after the muting.
        const QStringList listed = commentsOf(view(0)->userWindowControllers().first()->contentViewController());
        EXPECT_TRUE(listed.contains(regularsComment)) << joined(listed).toStdString();
    }

    void openASecondTabForTheSecondProgram()
    {
        // The user window is still open and may have the keyboard, while the new tab has to open
        // in the main window.
        activate(frame(0));
        pressShortcut("openNewTab:");
        ASSERT_TRUE(waitUntil([&] { return windowCount() == 2; }));
        ASSERT_EQ(frame(1), frame(0)) << "the new tab opened in a window of its own";
        // The address field of the new tab can take the focus only once its page is in front.
        ASSERT_TRUE(waitUntil([&] { return frame(0)->currentPage() == controller(1)->window(); }));
        typeLiveIdAndPressReturn(view(1), secondLive);
        ASSERT_TRUE(waitUntil([&] { return view(1)->connectedToLive(); }, patience));
        expectHistoryThenLiveRows(view(1), secondLive);
        EXPECT_EQ(frame(0)->tabWidget()->count(), 2);
        EXPECT_TRUE(frame(0)->tabWidget()->tabBar()->isVisible());
        // For the picture: the gifts' images have come and their rows' flashes gone.
        const auto giftImageRequested = [&] {
            // Looks at what the fake image host was asked for. The request shows that the gift's
            // row wanted its picture, and the host keeps its requests, so one made before this
            // line counts too.
            const QList<FakeHttpRequest> requests = service.host(ServiceHosts::serviceImageKey).requests();
            return std::any_of(requests.begin(), requests.end(), [](const FakeHttpRequest &request) {
                return request.path.startsWith(QLatin1String("/nicoad/res/nage/"));
            });
        };
        EXPECT_TRUE(waitUntil(giftImageRequested, patience)) << "no gift's image was asked for";
        // The flashes running now, the gift's among them, have to fade.
        const QStringList flashing = view(1)->flashingCells();
        EXPECT_TRUE(waitUntil(
            [&] {
                const QStringList stillFlashing = view(1)->flashingCells();
                // Done as soon as none of the remembered cells flashes any more, whatever newer
                // rows are doing.
                return std::none_of(flashing.begin(), flashing.end(),
                                    [&](const QString &cell) { return stillFlashing.contains(cell); });
            },
            patience))
            << "a row's flash never faded";
        screenshot(frame(0), QStringLiteral("journey-two-tabs"));
    }

    // In the preferences: the browser's tab selection followed, and a word muted.
    void changeThePreferences(const QString &word)
    {
        pressShortcut("openPreferences:");
        PreferenceWindow *preferences = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (preferences = visibleTopLevel<PreferenceWindow>()) != nullptr; }))
            << "Preferences… opened no window";
        ASSERT_TRUE(QTest::qWaitForWindowExposed(preferences));
        auto *voices = preferences->findChild<QComboBox *>(QStringLiteral("speakerPopUpButton"));
        ASSERT_TRUE(voices);
        // The list of voices is asked from the speech engine, and the box stays disabled until the
        // answer is there. Waiting also puts the filled box into the picture below.
        EXPECT_TRUE(waitUntil([&] { return voices->isEnabled(); }, patience)) << "the speech engine's voices never came";
        auto *tabSync = preferences->findChild<QCheckBox *>(QStringLiteral("enableBrowserTabSelectionSyncButton"));
        ASSERT_TRUE(tabSync);
        clickIndicator(tabSync);
        // bringTheBrowsersProgramForward() depends on this setting, so a click that missed the box
        // is reported here and not first as a tab that stays behind.
        EXPECT_TRUE(application->enableBrowerTabSelectionSync());
        screenshot(preferences, QStringLiteral("journey-preferences-general"));

        QToolBar *toolbar = PreferenceWindowController::shared().toolbar();
        QAction *muteItem = nullptr;
        // The toolbar's items are actions, which cannot be clicked themselves. The mute item is
        // found by its object name, and the click goes to the widget the toolbar made for it.
        for (QAction *item : toolbar->actions()) {
            if (item->objectName() == QLatin1String(PreferenceWindowController::muteToolbarItem))
                muteItem = item;
        }
        ASSERT_TRUE(muteItem);
        QTest::mouseClick(toolbar->widgetForAction(muteItem), Qt::LeftButton);
        auto *addWord = preferences->findChild<QPushButton *>(QStringLiteral("addMuteWordButton"));
        // Being visible matters: findChild() also finds the button while its pane is not the one
        // shown.
        ASSERT_TRUE(addWord && addWord->isVisible()) << "the Mute pane is not shown";
        QTest::mouseClick(addWord, Qt::LeftButton);
        // The sheet goes once it is dismissed.
        QPointer<MuteAddViewController> sheet;
        ASSERT_TRUE(waitUntil([&] { return (sheet = preferences->findChild<MuteAddViewController *>()) && sheet->isVisible(); }));
        auto *field = sheet->findChild<QLineEdit *>(QStringLiteral("muteValueField"));
        ASSERT_TRUE(field);
        field->setFocus();
        typeText(field, word);
        QTest::mouseClick(sheet->findChild<QPushButton *>(QStringLiteral("addButton")), Qt::LeftButton);
        // The sheet may be hidden or already deleted by now. The QPointer turns null on deletion,
        // so testing it first keeps isVisible() from being called on a sheet that is gone.
        ASSERT_TRUE(waitUntil([&] { return !sheet || !sheet->isVisible(); }));
        screenshot(preferences, QStringLiteral("journey-preferences-mute"));
        // The sheet may have held the keyboard, and the close shortcut below is meant for the
        // preferences window.
        activate(preferences);
        pressShortcut("closeWindow:");
        ASSERT_TRUE(waitUntil([&] { return !preferences->isVisible(); })) << "Close left the preferences open";
    }

    // `shownBefore` needs one list for each open window, in window order, read before the word was
    // muted. It is checked while two tabs are open, before the browser's program opens the third.
    void expectTheMutedWordHiddenInEveryWindow(const QList<QStringList> &shownBefore)
    {
        for (std::size_t index = 0; index < windowCount(); ++index) {
            SCOPED_TRACE(index);
            // The rows go some time after the preferences change, so the check waits. One search
            // over the joined rows covers the whole window.
            ASSERT_TRUE(waitUntil([&] { return !joined(shownChats(view(index))).contains(mutedWord); }))
                << "muted rows still shown: " << joined(shownChats(view(index))).toStdString();
            const QStringList shown = shownChats(view(index));
            // Muting must take away only what holds the word. New live rows may have come since,
            // so the old rows are looked up one by one instead of comparing the two lists.
            for (const QString &text : shownBefore[qsizetype(index)]) {
                if (!text.contains(mutedWord)) {
                    EXPECT_TRUE(shown.contains(text)) << "lost " << text.toStdString();
                }
            }
        }
    }

    // Auto URL on: the program the browser opens comes up in a new tab.
    void followTheBrowsersTab()
    {
        // Clicked in the second tab because that one is in front. The first tab's button, which
        // nobody touched, has to follow.
        clickIndicator(view(1)->autoUrlButton());
        ASSERT_TRUE(UserDefaults::standard().value(SettingsKeys::enableBrowserUrlObservation));
        EXPECT_TRUE(view(0)->autoUrlButton()->isChecked()) << "every window shows the one setting";
        // The address is built by the fake's own watch pages, so the application has to find the
        // program's id in it as it would in a real browser's.
        service.browser().setCurrentTab(service.pages().watchPageUrl(browsersLive).toString(),
                                        service.stream(browsersLive)->program().title);
        // A third window can only come from the browser here, since the step presses no shortcut
        // and opens no tab itself.
        ASSERT_TRUE(waitUntil([&] { return windowCount() == 3; }, patience)) << "the browser's program opened no tab";
        EXPECT_EQ(frame(2), frame(0));
        ASSERT_TRUE(waitUntil([&] { return view(2)->connectedToLive(); }, patience));
        EXPECT_EQ(view(2)->live()->liveProgramId, browsersLive);
        EXPECT_EQ(frame(0)->currentPage(), controller(2)->window());
        // A window opened after the word was muted hides it as well.
        expectHistoryThenLiveRows(view(2), browsersLive, mutedWord);
    }

    // With another program in front, the browser showing a program that a
    // tab shows brings that tab forward.
    void bringTheBrowsersProgramForward()
    {
        // Lives until the end of the step, so that the application is in the background when the
        // browser's tab changes.
        KeyboardHoldingProgram browserWindow(QStringLiteral("The browser"), QStringLiteral("+900+40"));
        ASSERT_TRUE(browserWindow.isShown()) << "no other program came in front of the application";
        // The third tab was left in front by the step before, so the second one coming forward is
        // a real change. It needs the tab selection setting that was switched on in the
        // preferences.
        service.browser().setCurrentTab(service.pages().watchPageUrl(secondLive).toString());
        ASSERT_TRUE(waitUntil([&] { return frame(0)->currentPage() == controller(1)->window(); }, patience))
            << "the tab of the browser's program stayed behind";
        // Checked after the tab has come forward, when the application has dealt with the new
        // address. The count is still the three from before.
        EXPECT_EQ(windowCount(), 3u) << "a program already shown opens no tab";
    }

    void leaveEveryProgramWithItsStopButton()
    {
        for (std::size_t index = 0; index < windowCount(); ++index) {
            SCOPED_TRACE(index);
            selectTab(index);
            // While a program is connected or connecting, the connect button ends it. The tab had
            // to be brought forward first to be clickable.
            QTest::mouseClick(view(index)->connectButton(), Qt::LeftButton);
            // Both states have to end: a window that had left the program only to connect again
            // would pass a check of connectedToLive() alone.
            ASSERT_TRUE(waitUntil([&] { return !view(index)->connectedToLive() && !view(index)->connectingToLive(); }));
        }
        // Asks the service's side as well, since a window can look disconnected while its socket
        // is still open. Each connection made during the journey is looked at, including those
        // closed long ago.
        EXPECT_TRUE(waitUntil([&] {
            for (int client = 0; client < service.watchSocket().connectionCount(); ++client) {
                if (service.watchSocket().isOpen(client))
                    return false;
            }
            return true;
        })) << "a watch socket stayed open";
    }

    // Shared by the whole suite and not owned by one fixture, because SetUpTestSuite() runs before
    // any fixture exists.
    static inline std::unique_ptr<PrivateSecretService> secrets;
    FakeLiveService service;
    // Declared after the service so that it is destroyed first: the application shuts down while
    // the hosts it talks to are still there.
    std::unique_ptr<AppDelegate> application;
};

// One long test on purpose of its state: signing in, the open tabs, the handle name and the muted
// word carry over from step to step, and a second test would start with a fresh application and
// service.
TEST_F(AppEndToEndTest, AViewerSignsInFollowsProgramsInTabsAndTheBrowserMutesAWordAndLeaves)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_NO_FATAL_FAILURE(connectTheFirstProgramAfterSigningIn());
    ASSERT_NO_FATAL_FAILURE(postACommentAndSeeItComeBack());
    ASSERT_NO_FATAL_FAILURE(searchTheRows());
    ASSERT_NO_FATAL_FAILURE(openAUserWindow());
    ASSERT_NO_FATAL_FAILURE(nameTheUser());
    ASSERT_NO_FATAL_FAILURE(colourTheUser());
    ASSERT_NO_FATAL_FAILURE(openASecondTabForTheSecondProgram());

    // Taken before the muting, one list for each of the two tabs. Read any later, it would already
    // lack the hidden rows and could not show that the others were kept.
    const QList<QStringList> shownBefore{shownChats(view(0)), shownChats(view(1))};
    ASSERT_NO_FATAL_FAILURE(changeThePreferences(mutedWord));
    ASSERT_NO_FATAL_FAILURE(expectTheMutedWordHiddenInEveryWindow(shownBefore));
    // The user window opened in nameTheUser() has stayed open through the muting, which is what
    // makes this check worth something.
    ASSERT_NO_FATAL_FAILURE(expectTheUserWindowToKeepTheMutedRows());
    ASSERT_NO_FATAL_FAILURE(closeTheUserWindow());

    // Comes after the muting, so that the tab it opens shows whether the word also applies to a
    // window made later.
    ASSERT_NO_FATAL_FAILURE(followTheBrowsersTab());
    ASSERT_NO_FATAL_FAILURE(bringTheBrowsersProgramForward());
    ASSERT_NO_FATAL_FAILURE(leaveEveryProgramWithItsStopButton());
}

} // namespace
