// The comment search as a user meets it: the bar, Return and the find keys,
// the background search with rows arriving meanwhile, names, highlights,
// Escape and resets.

#include "MainViewHarness.h"

#include "Screenshot.h"

#include "Controllers/CustomView/ClickTableView.h"
#include "Extensions/Views/SystemBeep.h"
#include "L10n.h"

#include <QCoreApplication>
#include <QEvent>
#include <QInputMethodEvent>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

using Harness = MainViewHarness;
using Direction = MainViewController::CommentSearchDirection;

// Counts the system beeps instead of sounding them.
class BeepCounter
{
public:
    // The counter starts before any window can beep, and setBeeper hands back the beeper it
    // replaces. The new beeper captures `this`, so the object has to stay where it is while it is
    // installed.
    BeepCounter() { m_previous = SystemBeep::setBeeper([this] { ++count; }); }
    // Puts the earlier beeper back before `count` goes. Otherwise a later beep would write into a
    // destroyed object.
    ~BeepCounter() { SystemBeep::setBeeper(m_previous); }
    int count = 0;

private:
    std::function<void()> m_previous;
};

// A window whose searches wait in `queue` until the test runs them, or run
// on the window's own background thread when `queue` is null.
struct SearchHarness {
    // Declared before `harness` on purpose: members are initialised in this order and destroyed in
    // reverse. The queue thus exists when the services are filled in, and it outlives the window,
    // so a test can run a task after closing it.
    std::shared_ptr<ManualTaskQueue> queue;
    Harness harness;
    // Goes on counting across calls of append(), so a second batch continues the numbers of the
    // first instead of repeating them.
    int64_t lastCommentNo = 0;

    // The callback reads `queue` through `this` while `harness` is being set up, so it may not
    // touch members declared after `harness`.
    explicit SearchHarness(bool heldSearches = false)
        : queue(heldSearches ? std::make_shared<ManualTaskQueue>() : nullptr)
        , harness(QSize(900, 600), [this](MainViewController::Services &services) {
            services.commentSearchQueue = queue;
        })
    {
        harness.connectTo();
    }

    MainViewController &view() const { return *harness.view; }
    QLineEdit *field() const { return harness.view->commentSearchField(); }
    QString status() const { return harness.view->commentSearchStatusLabel()->text(); }

    // Comments as one history batch, after the rows already there.
    void append(const QList<QPair<QString, QString>> &commentsAndUsers)
    {
        QList<Chat> chats;
        // The counter is raised before use, so the first comment gets number 1.
        for (const auto &[comment, userId] : commentsAndUsers)
            chats << Harness::makeChat(comment, userId, Premium::ippan, ++lastCommentNo);
        harness.view->nicoManagerDidReceiveHistory(harness.session, chats, true);
        Harness::settle();
    }

    // Other rows may stand above the comments, so tests count from this row instead of from 0. It
    // needs sixRows() to have been appended, and gives -1 when "row 0" is not shown.
    int firstCommentRow() const
    {
        const QStringList texts = harness.rowTexts();
        return int(texts.indexOf(QStringLiteral("row 0")));
    }

    // Selecting everything first makes the typed text replace a query left in the field. It stops
    // short of Return, so no search starts here.
    void openAndType(const QString &text)
    {
        harness.view->showCommentSearch();
        field()->setFocus();
        field()->selectAll();
        type(text);
    }

    // Latin text key by key; other text as an input method commits it.
    void type(const QString &text)
    {
        // One character outside ASCII sends the whole text by the other path. "abc" becomes three
        // key clicks, while "配信" becomes a single commit. An empty text counts as Latin and sends
        // nothing.
        bool latin = true;
        for (const QChar character : text)
            latin = latin && character.unicode() < 0x80;
        if (latin) {
            QTest::keyClicks(field(), text);
        } else {
            QInputMethodEvent event;
            event.setCommitString(text);
            // sendEvent delivers before it returns, so the event may live on the stack.
            QCoreApplication::sendEvent(field(), &event);
        }
        Harness::settle();
    }

    void pressReturn()
    {
        QTest::keyClick(field(), Qt::Key_Return);
        Harness::settle();
    }

    // Works for both kinds of harness: held tasks are run here, while a background search is only
    // waited for. The wait is needed even after runAll(), because the result still has to reach
    // the window through the event loop. A failed ASSERT leaves this helper only, and the calling
    // test goes on.
    void finishSearch()
    {
        if (queue)
            queue->runAll();
        ASSERT_TRUE(waitUntil([this] { return !harness.view->commentSearchState().isSearching; }));
        Harness::settle();
    }

    // -1 stands for no selected row as well as for several, so comparing with a row number also
    // proves that the selection is single.
    int selectedRow() const
    {
        const QModelIndexList rows = harness.table()->selectionModel()->selectedRows();
        return rows.size() == 1 ? rows.first().row() : -1;
    }
};

// Rows "row 0" .. "row 5", of which 1, 3 and 5 mention "abc".
QList<QPair<QString, QString>> sixRows()
{
    // The three matches are written abc, ABC and Abc, and one sits inside a longer word, so they
    // are all found only when case is ignored and parts of words count. No user id contains "abc".
    return {{QStringLiteral("row 0"), QStringLiteral("100")},     {QStringLiteral("row 1 abc"), QStringLiteral("101")},
            {QStringLiteral("row 2"), QStringLiteral("102")},     {QStringLiteral("row 3 xABCx"), QStringLiteral("103")},
            {QStringLiteral("row 4"), QStringLiteral("104")},     {QStringLiteral("row 5 Abc"), QStringLiteral("105")}};
}

// Walks the matches by find commands alone, then moves the selection off the matches by hand to
// see where the next find begins.
TEST(MainViewSearchTest, ThreeMatchesCycleBothWaysAndAnUnmatchedSelectionStartsAtTheEnds)
{
    SearchHarness search;
    search.append(sixRows());
    const int first = search.firstCommentRow();
    const QList<int> matches = {first + 1, first + 3, first + 5};

    search.openAndType(QStringLiteral("abc"));
    // Typing alone searches nothing: the status asks for Return.
    EXPECT_EQ(search.status(), L10n::commentSearchStatusSubmit());
    search.pressReturn();
    search.finishSearch();
    EXPECT_EQ(search.view().commentSearchState().matchedRows, matches);
    EXPECT_EQ(search.selectedRow(), matches[0]) << "nothing was selected: the first match";
    EXPECT_EQ(search.status(), L10n::commentSearchStatusPosition(1, 3));

    // Starting on the first match, forward goes to the second, the third and round to the first.
    // Backward then goes round to the third and on to the second, so both ends are crossed once.
    const QList<QPair<Direction, int>> steps = {
        {Direction::forward, matches[1]},  {Direction::forward, matches[2]},  {Direction::forward, matches[0]},
        {Direction::backward, matches[2]}, {Direction::backward, matches[1]},
    };
    for (const auto &[direction, expected] : steps) {
        search.view().findComment(direction);
        EXPECT_EQ(search.selectedRow(), expected);
    }
    // The walk ended on matches[1], which is shown counted from one: 2 of 3.
    EXPECT_EQ(search.status(), L10n::commentSearchStatusPosition(2, 3));

    // A selected row between matches gives no position.
    const QModelIndex between = search.harness.view->tableModel()->index(first + 2, 0);
    search.harness.table()->selectionModel()->setCurrentIndex(
        between, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_EQ(search.status(), L10n::commentSearchStatusPosition(0, 3));
    // The selection is at first + 2, and the next match below it is first + 3. The find still goes
    // to first + 1, because a row that is not a match does not serve as a starting point.
    search.view().findComment(Direction::forward);
    EXPECT_EQ(search.selectedRow(), matches[0]);
    // The find before moved the selection to a match, so it has to be put between the matches
    // again.
    search.harness.table()->selectionModel()->setCurrentIndex(
        between, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // The same in the other direction: the last match is taken, not first + 1 just above the
    // selection.
    search.view().findComment(Direction::backward);
    EXPECT_EQ(search.selectedRow(), matches[2]);
}

// The applied query and the text in the field are separate things: an edit ends the first, and
// only Return makes the second count.
TEST(MainViewSearchTest, TypingAfterASearchDropsTheHighlightUntilReturnSearchesAgain)
{
    SearchHarness search;
    search.append(sixRows());
    const int first = search.firstCommentRow();
    search.openAndType(QStringLiteral("Abc"));
    search.pressReturn();
    search.finishSearch();
    // Highlighted in the typed case; matched in any case.
    EXPECT_EQ(search.view().commentSearchHighlightQuery(), QStringLiteral("Abc"));
    EXPECT_EQ(search.view().commentSearchState().matchedRows.size(), 3);

    // The key lands behind the text already there, so the field now holds "Abcx".
    search.type(QStringLiteral("x"));
    EXPECT_EQ(search.view().commentSearchHighlightQuery(), std::nullopt);
    EXPECT_EQ(search.status(), L10n::commentSearchStatusSubmit());
    EXPECT_TRUE(search.view().commentSearchState().matchedRows.isEmpty());

    search.pressReturn();
    search.finishSearch();
    // Of the three earlier matches only "row 3 xABCx" contains "abcx" in any case. The selection
    // has to move there from the first match.
    EXPECT_EQ(search.view().commentSearchState().matchedRows, QList<int>{first + 3});
    EXPECT_EQ(search.selectedRow(), first + 3);
    EXPECT_EQ(search.view().commentSearchHighlightQuery(), QStringLiteral("Abcx"));
}

// Holding the search makes the timing certain: the live comments come after the search was asked
// for and before its result is applied.
TEST(MainViewSearchTest, RowsArrivingDuringTheSearchAreMatchedWhenItEnds)
{
    SearchHarness search(true);
    search.append(sixRows());
    const int first = search.firstCommentRow();
    search.openAndType(QStringLiteral("abc"));
    search.pressReturn();
    // Proves that the search was handed to the queue and has not run. Without that, the rows below
    // would not arrive during it.
    ASSERT_EQ(search.queue->pending(), 1u);
    EXPECT_EQ(search.status(), L10n::commentSearchStatusSearching());
    EXPECT_EQ(search.view().commentSearchHighlightQuery(), std::nullopt) << "nothing is highlighted while searching";

    // One live comment that matches and one that does not, while the search is held.
    search.harness.view->nicoManagerDidReceiveChat(search.harness.session,
                                                   Harness::makeChat(QStringLiteral("late abc"), QStringLiteral("106")));
    search.harness.view->nicoManagerDidReceiveChat(search.harness.session,
                                                   Harness::makeChat(QStringLiteral("late"), QStringLiteral("107")));
    Harness::settle();
    const int late = int(search.harness.rowTexts().indexOf(QStringLiteral("late abc")));
    // Shows that the late row was added below the six, which is why it comes last in the list
    // expected after the search.
    ASSERT_GT(late, first + 5);

    search.finishSearch();
    EXPECT_EQ(search.view().commentSearchState().matchedRows, (QList<int>{first + 1, first + 3, first + 5, late}));
    // The first match is selected when the search ends, and the late row raises the total from 3
    // to 4.
    EXPECT_EQ(search.status(), L10n::commentSearchStatusPosition(1, 4));

    // Once applied, an arriving match is added at once.
    search.harness.view->nicoManagerDidReceiveChat(search.harness.session,
                                                   Harness::makeChat(QStringLiteral("later abc"), QStringLiteral("108")));
    Harness::settle();
    EXPECT_EQ(search.view().commentSearchState().matchedRows.size(), 5);
    // Only the total grows. The selection stays on the first match, so the position is still 1.
    EXPECT_EQ(search.status(), L10n::commentSearchStatusPosition(1, 5));
}

// A repeated debug line does not add a row but rewrites the last one with a counter. Its earlier
// match result is then out of date, whether the search is still running or already applied.
TEST(MainViewSearchTest, ARowChangedInPlaceIsMatchedAgainDuringAndAfterTheSearch)
{
    SearchHarness search(true);
    // Debug lines have to be switched on before one is logged, or the row this test follows would
    // not be shown.
    search.view().changeEnableDebugMessage(true);
    Harness::settle();
    search.view().logDebugMessageToTable(QStringLiteral("repeated line"));
    Harness::settle();
    const int row = int(search.harness.rowTexts().indexOf(QStringLiteral("repeated line")));
    ASSERT_GE(row, 0);

    // When Return is pressed the row still reads "repeated line" and does not match. It can be
    // found only if it is looked at again after the change.
    search.openAndType(QStringLiteral("line x2"));
    search.pressReturn();
    // The same line again while the search is held: the row now reads "... x2".
    search.view().logDebugMessageToTable(QStringLiteral("repeated line"));
    Harness::settle();
    // Makes sure that the same row was rewritten. A new row below it would test arrival instead of
    // change.
    ASSERT_EQ(search.harness.rowTexts().at(row), QStringLiteral("repeated line x2"));
    search.finishSearch();
    EXPECT_EQ(search.view().commentSearchState().matchedRows, QList<int>{row});

    // And once more after it: "... x3" matches no longer.
    search.view().logDebugMessageToTable(QStringLiteral("repeated line"));
    Harness::settle();
    // "repeated line x3" does not contain "line x2", so a match already applied has to be taken
    // out again.
    EXPECT_TRUE(search.view().commentSearchState().matchedRows.isEmpty());
}

// User 111 gets a name from the handle names and 222 from the session's cache. User 333 and the
// anonymous one have none, so only their ids can be found.
TEST(MainViewSearchTest, AUserIsFoundByTheNameShownAndByTheIdOnlyWithoutOne)
{
    SearchHarness search;
    search.harness.handleNames->setHandleName(QStringLiteral("たろう"), QStringLiteral("111"), QStringLiteral("co1"));
    search.harness.session->cachedNames.insert(QStringLiteral("222"), QStringLiteral("Hanako"));
    search.append({{QStringLiteral("こんにちは"), QStringLiteral("111")},
                   {QStringLiteral("こんばんは"), QStringLiteral("222")},
                   {QStringLiteral("おはよう"), QStringLiteral("a:Anon-9")},
                   {QStringLiteral("またね"), QStringLiteral("111")},
                   {QStringLiteral("すごい"), QStringLiteral("333")}});
    const QStringList texts = search.harness.rowTexts();
    // Looks a row up by its comment text, so the table of cases does not depend on how many rows
    // stand above the comments.
    const auto row = [&](const char *text) { return int(texts.indexOf(QString::fromUtf8(text))); };

    struct Case {
        QString query;
        QList<int> rows;
    };
    // The last query runs from the end of a comment across a space into the name: "こんにちは" and
    // "たろう" are searched as "こんにちは たろう", which contains "ちは た". "hanako" and "a:anon" show that
    // names and ids ignore case too.
    const QList<Case> cases = {
        {QStringLiteral("たろう"), {row("こんにちは"), row("またね")}},
        {QStringLiteral("111"), {}},
        {QStringLiteral("hanako"), {row("こんばんは")}},
        {QStringLiteral("222"), {}},
        {QStringLiteral("a:anon"), {row("おはよう")}},
        {QStringLiteral("333"), {row("すごい")}},
        {QStringLiteral("ちは た"), {row("こんにちは")}},
    };
    search.view().showCommentSearch();
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.query.toStdString());
        // Replacing the text ends the search of the case before, so each Return starts a new one.
        search.field()->setText(testCase.query);
        search.pressReturn();
        search.finishSearch();
        EXPECT_EQ(search.view().commentSearchState().matchedRows, testCase.rows);
    }
}

// Closing has to stop the matching of new rows as well as the highlight, while the text stays
// ready for the next time.
TEST(MainViewSearchTest, EscapeClosesTheBarAndForgetsTheSearchButKeepsTheText)
{
    SearchHarness search;
    search.append(sixRows());
    search.openAndType(QStringLiteral("abc"));
    search.pressReturn();
    search.finishSearch();
    ASSERT_EQ(search.view().commentSearchHighlightQuery(), QStringLiteral("abc"));

    QTest::keyClick(search.field(), Qt::Key_Escape);
    Harness::settle();
    EXPECT_TRUE(search.view().commentSearchContainerView()->isHidden());
    EXPECT_EQ(search.view().commentSearchHighlightQuery(), std::nullopt);
    EXPECT_EQ(search.view().commentSearchState().appliedQuery, std::nullopt);
    EXPECT_EQ(search.field()->text(), QStringLiteral("abc"));

    // Rows arriving while the bar is closed are not matched.
    search.append({{QStringLiteral("closed abc"), QStringLiteral("109")}});
    // The new row contains "abc", so an empty list shows that no query is applied any more.
    EXPECT_TRUE(search.view().commentSearchState().matchedRows.isEmpty());

    search.view().showCommentSearch();
    // Reopening does not search by itself, even though the field still holds "abc".
    EXPECT_EQ(search.status(), L10n::commentSearchStatusSubmit());
    search.field()->setFocus();
    search.pressReturn();
    search.finishSearch();
    // The three rows from before and the one that came while the bar was closed.
    EXPECT_EQ(search.view().commentSearchState().matchedRows.size(), 4);
}

// Matches are kept as row numbers, and a mute change rebuilds the rows, so the old numbers would
// point at other comments.
TEST(MainViewSearchTest, AMuteChangeResetsTheSearchAndTheNextReturnSearchesTheShownRows)
{
    SearchHarness search;
    search.append(sixRows());
    search.openAndType(QStringLiteral("abc"));
    search.pressReturn();
    search.finishSearch();
    ASSERT_EQ(search.view().commentSearchState().matchedRows.size(), 3);

    // The word hides only "row 3 xABCx", although it is written in lower case here. The list is
    // set first and takes effect when muting is switched on.
    search.view().changeMuteWords({QVariantMap{{QStringLiteral("Word"), QStringLiteral("xabcx")}}});
    search.view().changeEnableMuteWords(true);
    Harness::settle();
    EXPECT_EQ(search.view().commentSearchState().appliedQuery, std::nullopt);
    EXPECT_EQ(search.status(), L10n::commentSearchStatusSubmit());

    search.pressReturn();
    search.finishSearch();
    // Rows are looked up again because "row 5 Abc" moved up when the muted row went.
    const QStringList texts = search.harness.rowTexts();
    EXPECT_EQ(search.view().commentSearchState().matchedRows,
              (QList<int>{int(texts.indexOf(QStringLiteral("row 1 abc"))), int(texts.indexOf(QStringLiteral("row 5 Abc")))}));
}

TEST(MainViewSearchTest, ReturnTwiceDuringASearchSelectsOnce)
{
    SearchHarness search(true);
    search.append(sixRows());
    const int first = search.firstCommentRow();
    search.openAndType(QStringLiteral("abc"));
    search.pressReturn();
    // No second task may be queued: the search already held answers this Return too.
    search.pressReturn();
    EXPECT_EQ(search.queue->pending(), 1u) << "the second Return waits for the same search";
    // The later find's direction is the one carried out.
    search.view().findComment(Direction::backward);

    // The spy starts after both Returns and the find, so it counts only what the end of the search
    // does. One change means that the three requests were merged into one.
    QSignalSpy selections(search.harness.table()->selectionModel(), &QItemSelectionModel::selectionChanged);
    search.finishSearch();
    EXPECT_EQ(selections.count(), 1);
    // With nothing selected, a backward find starts at the last match. A forward one would have
    // given first + 1.
    EXPECT_EQ(search.selectedRow(), first + 5);
}

TEST(MainViewSearchTest, NothingToFindBeeps)
{
    // Made before the window and so destroyed after it, which keeps the counter in place for the
    // window's whole life.
    BeepCounter beeps;
    SearchHarness search(true);
    search.append(sixRows());
    search.view().showCommentSearch();
    search.field()->setFocus();
    // An empty field is refused at once: the beep comes without a task being queued.
    search.pressReturn();
    EXPECT_EQ(beeps.count, 1) << "an empty field";
    EXPECT_EQ(search.queue->pending(), 0u);

    search.type(QStringLiteral("zzz"));
    search.pressReturn();
    // While the search is held nobody knows yet whether "zzz" occurs, so the count stays at 1.
    EXPECT_EQ(beeps.count, 1) << "not before the search ends";
    search.finishSearch();
    EXPECT_EQ(beeps.count, 2);
    EXPECT_EQ(search.status(), L10n::commentSearchStatusEmpty());
    // The text has not changed, so the empty result still holds and the beep comes without running
    // another search.
    search.pressReturn();
    EXPECT_EQ(beeps.count, 3);
}

// Counts the calls queued to the application object, where background work
// posts what it hands back to the main thread.
class QueuedCallsToTheApplication : public QObject
{
public:
    // A filter on the application object sees the events of other objects too, which is why
    // eventFilter() compares `watched`.
    QueuedCallsToTheApplication() { qApp->installEventFilter(this); }
    ~QueuedCallsToTheApplication() override { qApp->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // MetaCall is the event type Qt uses for queued calls.
        if (watched == qApp && event->type() == QEvent::MetaCall)
            ++count;
        // The event is passed on, so a counted call is still carried out.
        return false;
    }
};

// The search waiting when the window closes runs afterwards, reads nothing
// of the closed window (its session and names are gone; the sanitizer run
// sees any read) and hands nothing back to the main thread.
TEST(MainViewSearchTest, ASearchOfAClosedWindowDoesNothing)
{
    SearchHarness search(true);
    search.append(sixRows());
    search.openAndType(QStringLiteral("abc"));
    search.pressReturn();
    ASSERT_EQ(search.queue->pending(), 1u);
    search.harness.view.reset();
    // Lets anything posted by the closing itself run before the counter is installed, so it is not
    // taken for a result of the search.
    Harness::settle();

    QueuedCallsToTheApplication handedBack;
    search.queue->runAll();
    // Gives a posted call the chance to be delivered. Without this turn the count would be 0
    // whatever the search did.
    Harness::settle();
    EXPECT_EQ(search.queue->pending(), 0u);
    EXPECT_EQ(handedBack.count, 0);
}

// Writes an image to look at and compares no pixels. The test fails only on the number of matches
// or when no file path comes back.
TEST(MainViewSearchTest, ScreenshotOfHighlightedMatches)
{
    SearchHarness search;
    search.harness.handleNames->setHandleName(QStringLiteral("さくら"), QStringLiteral("201"), QStringLiteral("co1"));
    search.append({{QStringLiteral("今日の配信たのしみ"), QStringLiteral("201")},
                   {QStringLiteral("こんばんは"), QStringLiteral("202")},
                   {QStringLiteral("配信おつかれさまでした"), QStringLiteral("203")},
                   {QStringLiteral("音量ちょうどいいです"), QStringLiteral("a:Anon-1")},
                   {QStringLiteral("次の配信はいつですか？配信待ってます"), QStringLiteral("204")}});
    search.openAndType(QStringLiteral("配信"));
    search.pressReturn();
    search.finishSearch();
    // Moves from the first match to the second, so the picture has highlighted rows above and
    // below the selected one.
    search.view().findComment(Direction::forward);
    // The last comment contains "配信" twice but counts once, because matches are rows and not
    // places in the text.
    ASSERT_EQ(search.view().commentSearchState().matchedRows.size(), 3);
    Harness::settle();
    const QString path = saveScreenshot(search.harness.view->grab().toImage(), QStringLiteral("main_view_search"));
    EXPECT_FALSE(path.isEmpty());
}

} // namespace
