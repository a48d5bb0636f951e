// User windows opened from a real main window by double-clicking comments.

#define QTEST_QPA_MOUSE_HANDLING

#include "MainViewHarness.h"
#include "TableClicks.h"

#include "FakeHttpServer.h"
#include "Screenshot.h"
#include "ShownText.h"
#include "TestPictures.h"

#include "Controllers/CustomView/ButtonScrollView.h"
#include "Controllers/CustomView/CircleImageView.h"
#include "Controllers/MainWindowController/TableCellView/CommentTableCellView.h"
#include "Controllers/UserWindowController/UserMessageTableModel.h"
#include "Controllers/UserWindowController/UserPage.h"
#include "Controllers/UserWindowController/UserViewController.h"
#include "Controllers/UserWindowController/UserWindow.h"
#include "Controllers/UserWindowController/UserWindowController.h"
#include "Extensions/Views/PlainText.h"
#include "Extensions/Views/WebPageOpener.h"
#include "Images.h"
#include "Infrastructures/ServiceHosts.h"
#include "L10n.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QWindow>
#include <gtest/gtest.h>
#include <cmath>

namespace {

using Harness = MainViewHarness;

// An outside part of our text, kept from turning the direction of the rest.
QString isolated(const QString &part)
{
    // U+2068 opens an isolate that takes its direction from the first strong character inside it,
    // and U+2069 closes it. Right-to-left letters in `part` therefore cannot reorder the text
    // around it.
    return QChar(0x2068) + part + QChar(0x2069);
}

// The user window's title for the user named `name` in the program `title`.
QString userWindowTitle(const QString &name, const QString &title = QStringLiteral("番組タイトル"))
{
    // The name and the title each get their own isolate, while the space and the parentheses stay
    // outside both and keep their place whichever way either part runs.
    return isolated(name) + QStringLiteral(" (") + isolated(title) + QStringLiteral(")");
}

// Double-clicks `row` of the main table; the user window that is then in
// front of the main window's list, or null.
UserWindowController *openUserWindowOf(Harness &harness, int row)
{
    // The list is read after settling, so a window opened by the click has had time to be added to
    // it.
    TableClicks::doubleClick(harness.table(), row, CommentTableColumn::comment);
    Harness::settle();
    // The window is found by user id and not by its place in the list, so one that was already
    // open is found too. `row` must hold a comment, because its chat is dereferenced as soon as
    // the list has an entry.
    for (UserWindowController *controller : harness.view->userWindowControllers()) {
        if (controller->userId() == harness.view->tableModel()->message(row)->chat()->userId)
            return controller;
    }
    return nullptr;
}

// Answers the waiting look-ups of `userId` and lets the answers arrive.
int answerLookupsOf(ScriptedNicoManager *session, const QString &userId, const std::optional<QString> &nickname)
{
    // The count is taken before settling and tells how many look-ups were waiting for this id. An
    // empty `nickname` answers that the user has no name.
    const int answered = session->answerLookupsOf(userId, nickname);
    Harness::settle();
    return answered;
}

// Gives the last row whose text equals `comment` exactly, or -1 when there is none. Tests that use
// it give their comments different texts.
int rowOf(Harness &harness, const QString &comment)
{
    return int(harness.rowTexts().lastIndexOf(comment));
}

// The comment as the user window's cell draws it for `row`.
AttributedText drawnComment(UserViewController *content, int row)
{
    // A cell view is fetched per column, not per row, so it has to paint the wanted row before its
    // text is read back. The pixels are never looked at, which is why the canvas is not filled
    // first. The cast relies on the comment column using a CommentTableCellView.
    TableCellView *cell = content->cellView(UserMessageTableModel::comment);
    QImage canvas(300, 40, QImage::Format_ARGB32);
    QPainter painter(&canvas);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 300, 40);
    cell->paint(&painter, option, content->tableView()->model()->index(row, UserMessageTableModel::comment));
    return static_cast<CommentTableCellView *>(cell)->commentText();
}

// Two comments come from user 12345 and one from 777, so the test can tell a second window for a
// new user from the reuse of an open one.
TEST(UserWindowTest, OneWindowPerUserCascadingFromTheStartWhileNoneIsOpen)
{
    Harness harness;
    harness.connectTo();
    harness.receive(Harness::makeChat(QStringLiteral("一回目"), QStringLiteral("12345")));
    harness.receive(Harness::makeChat(QStringLiteral("別の人"), QStringLiteral("777")));
    harness.receive(Harness::makeChat(QStringLiteral("二回目"), QStringLiteral("12345")));

    UserWindowController *first = openUserWindowOf(harness, rowOf(harness, QStringLiteral("一回目")));
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->window()->isVisible());
    EXPECT_EQ(first->window()->pos(), QPoint(100, 100));
    // The next one goes a title bar's height lower and further right.
    const QPoint next = harness.view->nextUserWindowTopLeftPoint();
    // The step's size is left open because a title bar's height depends on the platform. It must
    // be the same in both directions: (122, 122) would pass, (122, 100) would not.
    EXPECT_GT(next.x(), 100);
    EXPECT_EQ(next, QPoint(next.x(), next.x()));

    // The second double-click is on another row of the same user, so getting `first` back shows
    // that windows are matched by user and not by comment.
    first->window()->showMinimized();
    EXPECT_EQ(openUserWindowOf(harness, rowOf(harness, QStringLiteral("二回目"))), first);
    EXPECT_EQ(harness.view->userWindowControllers().size(), 1);
    EXPECT_FALSE(first->window()->isMinimized()) << "brought forward again";

    UserWindowController *second = openUserWindowOf(harness, rowOf(harness, QStringLiteral("別の人")));
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    // `next` was read before the first window was brought forward again, so this also shows that
    // reusing a window does not move the cascade on.
    EXPECT_EQ(second->window()->pos(), next);

    // Rows that are not comments, and the space below the rows, open nothing.
    TableClicks::doubleClick(harness.table(), rowOf(harness, L10n::connectedToLive()), CommentTableColumn::comment);
    // Rows count from 0, so `rowCount()` is the index just past the last row.
    TableClicks::doubleClick(harness.table(), harness.rowCount(), CommentTableColumn::comment);
    Harness::settle();
    EXPECT_EQ(harness.view->userWindowControllers().size(), 2);

    // A close notification of another kind of window changes nothing.
    QWidget otherWindow;
    // The handler is called directly with a widget that is not the controller's own window; both
    // controllers must stay listed.
    first->windowWillClose(&otherWindow);
    EXPECT_EQ(harness.view->userWindowControllers().size(), 2);

    // Closing tells the main window, which lets the window go.
    QPointer<UserWindowController> closing(first);
    // The controller leaves the list during `close()`, but its deletion is waited for. The
    // QPointer turns null when the object is destroyed, so `first` must not be used after that.
    first->window()->close();
    EXPECT_EQ(harness.view->userWindowControllers(), QList<UserWindowController *>{second});
    ASSERT_TRUE(waitUntil([&] { return closing.isNull(); }));
    second->window()->close();
    Harness::settle();
    EXPECT_TRUE(harness.view->userWindowControllers().isEmpty());
    UserWindowController *again = openUserWindowOf(harness, rowOf(harness, QStringLiteral("別の人")));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->window()->pos(), QPoint(100, 100)) << "the cascade starts over";
}

// The title takes the first name available, while the two labels show nickname and handle name
// separately, each with its own text for a missing value.
TEST(UserWindowTest, TheWindowNamesTheUserByHandleNameElseNicknameElseId)
{
    // An empty optional means that the name is not set up at all. The last three strings are the
    // texts expected in the title and in the two labels.
    struct Case {
        const char *name;
        QString userId;
        std::optional<QString> handleName;
        std::optional<QString> nickname;
        QString title;
        QString userNameLabel;
        QString handleNameLabel;
    };
    // The first case sets both names: the title must prefer the handle name, and the nickname must
    // still appear in its label.
    const std::vector<Case> cases = {
        {"handle name", QStringLiteral("12345"), QStringLiteral("常連"), QStringLiteral("ニック"),
         userWindowTitle(QStringLiteral("常連")), QStringLiteral("ニック"), QStringLiteral("常連")},
        {"cached nickname", QStringLiteral("12346"), std::nullopt, QStringLiteral("ニック"),
         userWindowTitle(QStringLiteral("ニック")), QStringLiteral("ニック"), QStringLiteral("(Not Set)")},
        {"anonymous id", QStringLiteral("a:Anon9"), std::nullopt, std::nullopt, userWindowTitle(QStringLiteral("a:Anon9")),
         QStringLiteral("-----"), QStringLiteral("(Not Set)")},
    };
    // Each case builds its own harness, so names stored for one cannot reach the next.
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        Harness harness;
        harness.connectTo();
        // Both names are stored before the comment arrives and the window opens, so they can be
        // shown from the start without answering a look-up.
        if (testCase.handleName)
            harness.handleNames->setHandleName(*testCase.handleName, testCase.userId, QStringLiteral("co1"));
        if (testCase.nickname)
            harness.session->cachedNames.insert(testCase.userId, *testCase.nickname);
        harness.receive(Harness::makeChat(QStringLiteral("はじめまして"), testCase.userId));
        // The comment just received is the newest row, hence the last index.
        UserWindowController *controller = openUserWindowOf(harness, harness.rowCount() - 1);
        ASSERT_TRUE(controller);
        UserViewController *content = controller->contentViewController();
        EXPECT_EQ(controller->window()->windowTitle(), testCase.title);
        EXPECT_EQ(content->userIdButton()->text(), testCase.userId);
        EXPECT_EQ(content->userNameValueLabel()->text(), testCase.userNameLabel);
        EXPECT_EQ(content->handleNameValueLabel()->text(), testCase.handleNameLabel);
        EXPECT_EQ(content->userIdTitleLabel()->text(), L10n::userId() + QStringLiteral(":"));
        EXPECT_EQ(content->userIdCopyButton()->text(), L10n::copyUserId());
    }
}

// A button's text as the button draws it: "&&" is an "&", a single "&" marks
// the letter after it as the shortcut and is not drawn.
QString drawnButtonText(const QString &text)
{
    QString drawn;
    for (qsizetype index = 0; index < text.size(); ++index) {
        // The index moves on only when the character is "&", so whatever follows is drawn as it
        // is, even a second "&". "A&&B" gives "A&B", "A&B" gives "AB", and a lone "&" at the end
        // is dropped.
        if (text.at(index) == QLatin1Char('&') && ++index >= text.size())
            break;
        drawn += text.at(index);
    }
    return drawn;
}

// Each mark has a meaning to Qt: tags can switch a label to rich text, "[*]" in a window title is
// the place of the modified marker, and "&" in a button makes a shortcut.
TEST(UserWindowTest, NamesIdsAndTitlesWithMarkupOrMarksShowAsTyped)
{
    Harness harness;
    Live live = Harness::makeLive();
    live.title = QStringLiteral("<i>番組</i> [*] & 雑談");
    harness.connectTo(live);
    const QString userId = QStringLiteral("a:A&B");
    const QString handleName = QStringLiteral("<b>常連</b> [*] & co");
    harness.handleNames->setHandleName(handleName, userId, QStringLiteral("co1"));
    harness.receive(Harness::makeChat(QStringLiteral("はじめまして"), userId));
    UserWindowController *controller = openUserWindowOf(harness, harness.rowCount() - 1);
    ASSERT_TRUE(controller);
    UserViewController *content = controller->contentViewController();

    // The title is read from the native window's QWindow because Qt has replaced "[*]" by then;
    // the widget's `windowTitle()` would still return the string as it was set. The handle is null
    // until the native window exists.
    ASSERT_TRUE(controller->window()->windowHandle());
    EXPECT_EQ(controller->window()->windowHandle()->title(), userWindowTitle(handleName, live.title));
    EXPECT_EQ(drawnButtonText(content->userIdButton()->text()), userId);
    // A bare "a:A&B" would give the button the shortcut Alt+B; with the "&" doubled there is none.
    EXPECT_TRUE(QKeySequence::mnemonic(content->userIdButton()->text()).isEmpty());
    EXPECT_EQ(content->handleNameValueLabel()->text(), handleName);
    // With the default format a QLabel guesses whether its text is rich, and the "<b>" would then
    // turn into bold type.
    EXPECT_EQ(content->handleNameValueLabel()->textFormat(), Qt::PlainText);
}

// The names try to break out of their part of the title: by an override, by closing the isolate
// early so that the override acts outside it, by line breaks, and by sheer length.
TEST(UserWindowTest, AHandleNameOfAnyLengthOrDirectionStaysInItsPlaceOnOneLine)
{
    struct Case {
        const char *name;
        QString userId;
        QString handleName;
    };
    // The last name has 7 characters repeated 30000 times, 210000 in all.
    const Case cases[] = {
        {"a right-to-left override", QStringLiteral("10001"), QStringLiteral("常連\u202Eさん")},
        {"an isolate end before the override", QStringLiteral("10002"), QStringLiteral("常連\u2069\u202Eさん")},
        {"line breaks", QStringLiteral("10003"), QStringLiteral("一行目\n二行目\u2028三行目\u2029四行目")},
        {"a very long name", QStringLiteral("10004"), QStringLiteral("とても長い名前").repeated(30000)},
    };
    // All cases share one main window, so each needs its own user id to get a new user window.
    Harness harness;
    harness.connectTo();
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        harness.handleNames->setHandleName(testCase.handleName, testCase.userId, QStringLiteral("co1"));
        harness.receive(Harness::makeChat(QStringLiteral("はじめまして"), testCase.userId));
        UserWindowController *controller = openUserWindowOf(harness, harness.rowCount() - 1);
        ASSERT_TRUE(controller);
        ASSERT_TRUE(controller->window()->windowHandle());
        const QString title = controller->window()->windowHandle()->title();
        ASSERT_LE(title.size(), PlainText::maximumLength);
        // None of the names contains " (", so the last one found starts the program's part of the
        // title.
        const qsizetype program = title.lastIndexOf(QStringLiteral(" ("));
        ASSERT_GE(program, 0);
        // The program title must survive whole, isolates and closing parenthesis included, so any
        // shortening has to come out of the name.
        EXPECT_TRUE(title.endsWith(isolated(QStringLiteral("番組タイトル")) + QStringLiteral(")")));
        EXPECT_TRUE(laidOutInPlace(title, program, title.size())) << title.toStdString();

        // The label has no program part, but it keeps the same limit and must hold none of the
        // three kinds of line break.
        const QString label = controller->contentViewController()->handleNameValueLabel()->text();
        EXPECT_LE(label.size(), PlainText::maximumLength);
        for (const QChar lineBreak : {QChar(u'\n'), QChar(0x2028), QChar(0x2029)})
            EXPECT_FALSE(label.contains(lineBreak));
    }
}

TEST(UserWindowTest, AnUnknownNicknameReadsDashesUntilTheLookUpAnswersAndOnlyRegisteredUsersHaveIconAndPage)
{
    // The server is declared before the harness and so is destroyed after it; windows that load
    // icons never outlive it.
    FakeHttpServer server;
    server.on("GET", "/icons/*").always(FakeHttpResponse::bytes(200, pngOf(QColor(0x3C, 0x8D, 0xDD)), "image/png"));
    QList<QUrl> opened;
    // Pages are collected in `opened` instead of going to a browser; returning true reports them
    // as opened.
    const WebPageOpener::Opener previous = WebPageOpener::setOpener([&](const QUrl &url) {
        opened << url;
        return true;
    });
    Harness harness;
    harness.session->iconBase = server.origin() + QStringLiteral("/icons/");
    harness.connectTo();
    harness.receive(Harness::makeChat(QStringLiteral("登録ユーザー"), QStringLiteral("24680")));
    harness.receive(Harness::makeChat(QStringLiteral("匿名ユーザー"), QStringLiteral("a:Xy12")));

    UserWindowController *registered = openUserWindowOf(harness, rowOf(harness, QStringLiteral("登録ユーザー")));
    ASSERT_TRUE(registered);
    UserViewController *content = registered->contentViewController();
    EXPECT_EQ(content->userNameValueLabel()->text(), QStringLiteral("-----"));
    // At least one look-up must be waiting; how many there are is not part of the rule.
    EXPECT_GE(answerLookupsOf(harness.session, QStringLiteral("24680"), QStringLiteral("なまえ")), 1);
    EXPECT_EQ(content->userNameValueLabel()->text(), QStringLiteral("なまえ"));
    // The icon comes over HTTP some time after the window opens, so the request is checked once
    // the default picture has been replaced.
    ASSERT_TRUE(waitUntil([&] {
        return content->userIconImageView()->image() != Images::image(QStringLiteral("DefaultUserImage"));
    }));
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().path, QStringLiteral("/icons/24680.jpg"));
    QTest::mouseClick(content->userIdButton(), Qt::LeftButton);
    EXPECT_EQ(opened, QList<QUrl>{*UserPage::url(QStringLiteral("24680"))});
    EXPECT_EQ(opened.first().path(), QStringLiteral("/user/24680"));

    UserWindowController *anonymous = openUserWindowOf(harness, rowOf(harness, QStringLiteral("匿名ユーザー")));
    ASSERT_TRUE(anonymous);
    UserViewController *anonymousContent = anonymous->contentViewController();
    // The session answers that an anonymous id has no name.
    EXPECT_EQ(answerLookupsOf(harness.session, QStringLiteral("a:Xy12"), std::nullopt), 1);
    EXPECT_EQ(anonymousContent->userNameValueLabel()->text(), QStringLiteral("-----"));
    QTest::mouseClick(anonymousContent->userIdButton(), Qt::LeftButton);
    // The one entry is the registered user's page from before, so this click added nothing.
    EXPECT_EQ(opened.size(), 1) << "an anonymous id has no page";
    QTest::mouseClick(anonymousContent->userIdCopyButton(), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("a:Xy12"));
    // Settling first gives a wrongly sent icon request the chance to be counted.
    Harness::settle();
    EXPECT_EQ(server.requests().size(), 1) << "no icon for an anonymous id";
    // The replacement opener refers to the local list `opened`, so it must not stay installed
    // after this test.
    WebPageOpener::setOpener(previous);
}

// A slash, "?" or "#" in an id could lead to another path, a query or a fragment. "%31" is an
// encoded "1", and the last id is made of full-width digits, which Unicode counts as digits though
// they are not 0 to 9.
TEST(UserWindowTest, UserPagesAreForAllDigitIdsWithTheIdAsOnePathSegment)
{
    const QString host = ServiceHosts::origin(ServiceHosts::serviceMainWebKey).toString();
    EXPECT_EQ(UserPage::url(QStringLiteral("12345"))->toString(), host + QStringLiteral("/user/12345"));
    for (const char *id : {"", "a:Xy12", "12/../../logout", "12?next=x", "12#top", "%31", " 12", "１２３"})
        EXPECT_FALSE(UserPage::url(QString::fromUtf8(id))) << id;
}

TEST(UserWindowTest, TheTableListsEveryCommentOfTheUserMutedOnesIncludedAtThirteenPoints)
{
    Harness harness;
    // The main table's font is set to another size first, so 13 points in the user window cannot
    // simply have been taken over from it.
    harness.view->changeFontSize(20);
    harness.connectTo();
    harness.receive(Harness::makeChat(QStringLiteral("最初のコメント"), QStringLiteral("666")));
    harness.receive(Harness::makeChat(QStringLiteral("ほかの人"), QStringLiteral("555")));
    // The window is opened before the mute, while the user's row can still be double-clicked in
    // the main table.
    UserWindowController *controller = openUserWindowOf(harness, rowOf(harness, QStringLiteral("最初のコメント")));
    ASSERT_TRUE(controller);
    UserViewController *content = controller->contentViewController();

    harness.view->changeMuteUserIds({QVariantMap{{QStringLiteral("UserId"), QStringLiteral("666")}}});
    Harness::settle();
    // Counted after the mute has taken effect, since that may change the rows. Of the two comments
    // that follow, only the one by 555 may add a row.
    const int shownRows = harness.rowCount();
    harness.receive(Harness::makeChat(QStringLiteral("ミュート後"), QStringLiteral("666")));
    harness.receive(Harness::makeChat(QStringLiteral("また別の人"), QStringLiteral("555")));
    EXPECT_EQ(harness.rowCount(), shownRows + 1) << "the muted comment is not in the main table";

    ASSERT_EQ(content->messages().size(), 2);
    const AttributedText first = drawnComment(content, 0);
    const AttributedText later = drawnComment(content, 1);
    EXPECT_EQ(first.text, QStringLiteral("最初のコメント"));
    EXPECT_EQ(later.text, QStringLiteral("ミュート後"));
    EXPECT_TRUE(first.attributes.font.bold()) << "the user's first comment in the window";
    EXPECT_FALSE(later.attributes.font.bold());
    EXPECT_DOUBLE_EQ(first.attributes.font.pointSizeF(), 13);
    EXPECT_DOUBLE_EQ(later.attributes.font.pointSizeF(), 13);
}

TEST(UserWindowTest, ANewCommentFollowsTheEndOnlyWhenTheTableWasAtItsEnd)
{
    Harness harness;
    harness.connectTo();
    // The comments go straight to the view's handler, with one settling after the loop for all 40.
    for (int i = 0; i < 40; ++i)
        harness.view->nicoManagerDidReceiveChat(harness.session,
                                                Harness::makeChat(QStringLiteral("コメント %1").arg(i), QStringLiteral("12345")));
    Harness::settle();
    UserWindowController *controller = openUserWindowOf(harness, harness.rowCount() - 1);
    ASSERT_TRUE(controller);
    UserViewController *content = controller->contentViewController();
    ClickTableView *table = content->tableView();
    QScrollBar *bar = table->verticalScrollBar();
    // The height of all rows less the lower edge of the visible part, in pixels: rows of 1000 in a
    // viewport of 300 give 0 with the bar at 700 and 10 at 690.
    const auto distanceFromEnd = [&] {
        return table->verticalHeader()->length() - (bar->value() + table->viewport()->height());
    };
    // Without something to scroll, the checks below could not tell following the end from standing
    // still.
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(distanceFromEnd(), 0) << "opened at the newest comment";

    harness.receive(Harness::makeChat(QStringLiteral("新しい"), QStringLiteral("12345")));
    EXPECT_EQ(content->messages().size(), 41);
    EXPECT_EQ(distanceFromEnd(), 0);

    // A shorter window keeps the reader at the end.
    QWidget *window = table->window();
    window->resize(window->width(), window->height() - 120);
    Harness::settle();
    harness.receive(Harness::makeChat(QStringLiteral("短くしても"), QStringLiteral("12345")));
    EXPECT_EQ(distanceFromEnd(), 0) << "the window was made shorter";

    // Within 16 points of the end still counts as the end.
    bar->setValue(bar->maximum() - 10);
    harness.receive(Harness::makeChat(QStringLiteral("近く"), QStringLiteral("12345")));
    EXPECT_EQ(distanceFromEnd(), 0);

    // 120 is well beyond the 16 that count as the end, so the new row must extend the table
    // without moving the bar.
    bar->setValue(bar->maximum() - 120);
    const int position = bar->value();
    harness.receive(Harness::makeChat(QStringLiteral("読んでいる間に"), QStringLiteral("12345")));
    harness.receive(Harness::makeChat(QStringLiteral("別の人"), QStringLiteral("999")));
    // The 40 from the start and four more by this user; the comment by 999 does not belong here.
    EXPECT_EQ(content->messages().size(), 44);
    EXPECT_EQ(bar->value(), position) << "a reader who scrolled up keeps the place";
}

// The cache count shows how many rows have been measured, and the heights show whether each
// measurement fits the present column width.
TEST(UserWindowTest, RowsAreMeasuredOnceAndAgainWhenTheCommentColumnChangesWidth)
{
    Harness harness;
    harness.connectTo();
    for (int i = 0; i < 6; ++i)
        harness.view->nicoManagerDidReceiveChat(
            harness.session, Harness::makeChat(QStringLiteral("長いコメントが続きます ").repeated(5 + i), QStringLiteral("12345")));
    Harness::settle();
    UserWindowController *controller = openUserWindowOf(harness, harness.rowCount() - 1);
    ASSERT_TRUE(controller);
    UserViewController *content = controller->contentViewController();
    ClickTableView *table = content->tableView();
    const auto commentWidth = [&] { return table->columnWidth(UserMessageTableModel::comment); };
    // The expected height is worked out for the column's width at the time of the call and rounded
    // up to a whole pixel, 40.2 to 41. Call it once the width has settled.
    const auto expectMeasured = [&](int row) {
        const double expected = content->calculateRowHeight(content->messages().at(row), commentWidth());
        EXPECT_EQ(table->rowHeight(row), int(std::ceil(expected))) << "row " << row;
    };
    ASSERT_TRUE(waitUntil([&] { return content->rowHeightCacheCount() == 6; }));
    for (int row = 0; row < 6; ++row)
        expectMeasured(row);

    // A new comment measures only itself.
    harness.receive(Harness::makeChat(QStringLiteral("短い"), QStringLiteral("12345")));
    EXPECT_EQ(content->rowHeightCacheCount(), 7);

    // A narrower window narrows the comment column: the rows in view wrap
    // into more lines.
    const int lastLong = 5;
    const int wideHeight = table->rowHeight(lastLong);
    controller->window()->resize(controller->window()->width() - 200, controller->window()->height());
    // Row 5 holds the longest comment, ten repeats, so its growth is the sign that the new width
    // has reached the rows.
    ASSERT_TRUE(waitUntil([&] { return table->rowHeight(lastLong) > wideHeight; }));
    Harness::settle();
    const int firstShown = table->rowAt(0);
    // `rowAt` gives -1 when the rows end above the bottom of the viewport; the last row shown is
    // then 6, the short comment added above.
    const int lastShown = table->rowAt(table->viewport()->height() - 1) < 0 ? 6 : table->rowAt(table->viewport()->height() - 1);
    ASSERT_GE(firstShown, 0);
    for (int row = firstShown; row <= lastShown; ++row)
        expectMeasured(row);
}

TEST(UserWindowTest, ACommentOfThreeLinesTakesThreeLines)
{
    Harness harness;
    harness.connectTo();
    harness.receive(Harness::makeChat(QStringLiteral("line one\nline two\nline three"), QStringLiteral("12345")));
    UserWindowController *controller = openUserWindowOf(harness, harness.rowCount() - 1);
    ASSERT_TRUE(controller);
    UserViewController *content = controller->contentViewController();
    ClickTableView *table = content->tableView();
    ASSERT_TRUE(waitUntil([&] { return content->rowHeightCacheCount() == 1; }));
    Harness::settle();

    // One line is measured with the comment's own attributes, so the comparison holds for whatever
    // font is in use. The tolerance of 1 covers rounding to whole pixels: 3 × 17.3 is 51.9,
    // against a row of 52.
    const AttributedText oneLine(QStringLiteral("line one"), content->rowText(content->messages().at(0)).attributes);
    EXPECT_NEAR(table->rowHeight(0), 3 * oneLine.height(table->columnWidth(UserMessageTableModel::comment)), 1);
    const QRect cell = table->visualRect(table->model()->index(0, UserMessageTableModel::comment));
    // The height alone would not show that the text is drawn on separate lines, so the lines are
    // also counted in a picture of the cell.
    EXPECT_EQ(darkTextLines(table->viewport()->grab(cell).toImage()), 3);
}

TEST(UserWindowTest, Screenshot)
{
    FakeHttpServer server;
    server.on("GET", "/icons/*").always(FakeHttpResponse::bytes(200, pngOf(QColor(0xE0, 0x70, 0x40)), "image/png"));
    Harness harness;
    harness.session->iconBase = server.origin() + QStringLiteral("/icons/");
    harness.session->cachedNames.insert(QStringLiteral("13579"), QStringLiteral("みどり"));
    harness.handleNames->setHandleName(QStringLiteral("常連のみどりさん"), QStringLiteral("13579"), QStringLiteral("co1"));
    harness.connectTo();
    const QStringList comments{QStringLiteral("こんばんは！今日も来ました"), QStringLiteral("その曲いいですね"),
                               QStringLiteral("もう一回聴きたいです。次の配信も楽しみにしています、がんばってください"),
                               QStringLiteral("8888888")};
    // Numbers run 100, 137, 174, 211, and each comment's time is seven seconds per number after
    // the start: 700, 959, 1218 and 1477 seconds. Both rise together, as in a real programme.
    int no = 100;
    for (const QString &comment : comments) {
        Chat chat = Harness::makeChat(comment, QStringLiteral("13579"), Premium::premium, no);
        chat.date = Harness::startTime().addSecs(no * 7);
        harness.receive(chat);
        no += 37;
    }
    UserWindowController *controller = openUserWindowOf(harness, harness.rowCount() - 1);
    ASSERT_TRUE(controller);
    UserViewController *content = controller->contentViewController();
    // Waiting for the loaded icon keeps the default picture out of the screenshot.
    ASSERT_TRUE(waitUntil([&] {
        return content->userIconImageView()->image() != Images::image(QStringLiteral("DefaultUserImage"));
    }));
    Harness::settle();
    EXPECT_FALSE(saveScreenshot(controller->window()->grab().toImage(), QStringLiteral("user-window")).isEmpty());
}

} // namespace
