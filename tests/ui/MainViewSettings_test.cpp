// Settings pushed into a real main window, and the window's commands: the
// anonymity toggle and copying all comments.

#define QTEST_QPA_MOUSE_HANDLING

#include "MainViewHarness.h"
#include "TableClicks.h"

#include "LogCapture.h"

#include "L10n.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <future>
#include <thread>
#include <gtest/gtest.h>
#include <cmath>

namespace {

using Harness = MainViewHarness;

// Sends live comments one by one, with numbers from 1 and seven user ids from 1000 to 1006 in
// turn. The index at the end makes each text different, so tests can recognise a comment after the
// rows have moved. Rows are settled once, after the last one.
void fill(Harness &harness, int count, const QString &text = QStringLiteral("コメント"))
{
    for (int i = 0; i < count; ++i)
        harness.view->nicoManagerDidReceiveChat(
            harness.session, Harness::makeChat(text + QString::number(i), QString::number(1000 + i % 7), Premium::ippan, i + 1));
    Harness::settle();
}

// A setting is applied in two steps: the store takes it during the call, and the table follows
// when the rebuild has run. The test looks at the rows once before the event loop turns and waits
// for the rebuild afterwards.
TEST(MainViewSettingsTest, EachFilterApplierChangesTheStoreAtOnceAndTheShownRowsOnTheNextTurn)
{
    // The lambdas below hold these lists by reference, so both have to outlive `cases`.
    const QVariantList userIds{QVariantMap{{QStringLiteral("UserId"), QStringLiteral("1001")}}};
    const QVariantList words{QVariantMap{{QStringLiteral("Word"), QStringLiteral("草")}}};
    struct Case {
        const char *name;
        // `apply` makes the change, `applied` asks the store whether it arrived, and `record` is
        // the debug log text expected for it.
        std::function<void(MainViewController &)> apply;
        std::function<bool(const MessageContainer &)> applied;
        QString record;
    };
    const std::vector<Case> cases = {
        {"enable mute user ids", [](MainViewController &view) { view.changeEnableMuteUserIds(false); },
         [](const MessageContainer &store) { return !store.enableMuteUserIds(); },
         QStringLiteral("Changed enable mute user ids: false")},
        {"mute user ids", [&](MainViewController &view) { view.changeMuteUserIds(userIds); },
         [&](const MessageContainer &store) { return store.muteUserIds() == userIds; },
         QStringLiteral("Changed mute user ids: [[\"UserId\": \"1001\"]]")},
        {"enable mute words", [](MainViewController &view) { view.changeEnableMuteWords(false); },
         [](const MessageContainer &store) { return !store.enableMuteWords(); },
         QStringLiteral("Changed enable mute words: false")},
        {"mute words", [&](MainViewController &view) { view.changeMuteWords(words); },
         [&](const MessageContainer &store) { return store.muteWords() == words; },
         QStringLiteral("Changed mute words: [[\"Word\": \"草\"]]")},
        {"enable emotion message", [](MainViewController &view) { view.changeEnableEmotionMessage(false); },
         [](const MessageContainer &store) { return !store.enableEmotionMessage(); },
         QStringLiteral("Changed enable emotion message: false")},
        {"enable debug message", [](MainViewController &view) { view.changeEnableDebugMessage(true); },
         [](const MessageContainer &store) { return store.enableDebugMessage(); },
         QStringLiteral("Changed enable debug message: true")},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A new window for each case, so that one setting does not influence the next.
        Harness harness;
        harness.connectTo();
        // This comment fits the muted word as well as the muted user id, and the debug line gives
        // the debug setting something to show.
        harness.receive(Harness::makeChat(QStringLiteral("草"), QStringLiteral("1001")));
        harness.view->logDebugMessageToTable(QStringLiteral("trace"));
        Harness::settle();
        const QStringList before = harness.rowTexts();

        // Started after the preparation, so records of connecting and of the first rows are not
        // mistaken for those of the change.
        LogCapture log;
        testCase.apply(*harness.view);
        EXPECT_TRUE(testCase.applied(*harness.container));
        EXPECT_TRUE(log.contains(Logger::Level::debug, testCase.record)) << log.messages(Logger::Level::debug).join(" | ").toStdString();
        EXPECT_EQ(harness.rowTexts(), before) << "rows change with the rebuild, on the next turn";
        Harness::settle();
        EXPECT_TRUE(log.contains(Logger::Level::debug, QStringLiteral("completed to rebuild filtered messages")));
        EXPECT_FALSE(harness.view->isProgressIndicatorAnimating());
    }
}

// One bad entry rejects the whole list, not just itself. For {entry, 7} the valid map is dropped
// too and nothing is muted.
TEST(MainViewSettingsTest, AStoredListIsAppliedAtLoadOnlyWhenEveryEntryMapsTextToText)
{
    struct Case {
        const char *name;
        QVariant stored;
        QVariantList applied;
    };
    const QVariantMap entry{{QStringLiteral("UserId"), QStringLiteral("1")}};
    const std::vector<Case> cases = {
        {"list of text maps", QVariantList{entry, QVariantMap{{QStringLiteral("UserId"), QStringLiteral("2")}}},
         QVariantList{entry, QVariantMap{{QStringLiteral("UserId"), QStringLiteral("2")}}}},
        {"a number among the maps", QVariantList{entry, 7}, {}},
        {"a map holding a number", QVariantList{QVariantMap{{QStringLiteral("UserId"), 5}}}, {}},
        {"a text", QStringLiteral("1"), {}},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The value has to be stored before the window is made, because the store is filled from
        // it at load.
        UserDefaults::standard().setValue(SettingsKeys::muteUserIds.string(), testCase.stored);
        Harness harness;
        EXPECT_EQ(harness.container->muteUserIds(), testCase.applied);
    }
    // Keeps the stored list from reaching windows that later tests create. The loop has only
    // EXPECT checks, so this line is reached after a failure as well.
    UserDefaults::standard().removeValue(SettingsKeys::muteUserIds.string());
}

// Goes to a small and then a large size in the same window, so heights measured for the first have
// to be replaced for the second.
TEST(MainViewSettingsTest, TheFontSizeSetsTheMinimumRowHeightAndEveryRowIsMeasuredAgain)
{
    Harness harness;
    harness.connectTo();
    // Long texts wrap in the column, so their height depends on the font size and the width. Sixty
    // of them reach beyond the visible part.
    fill(harness, 60, QStringLiteral("フォントの大きさで高さが変わるコメント "));
    for (const float size : {9.0f, 30.0f}) {
        SCOPED_TRACE(size);
        harness.view->changeFontSize(size);
        Harness::settle();
        // The least height is that of a single dot in the comment style, which is one line at this
        // size.
        const double minimum =
            AttributedText(QStringLiteral("."), UIHelper::commentAttributes(false, false, size)).height(1);
        EXPECT_DOUBLE_EQ(harness.view->minimumRowHeight(), minimum);
        EXPECT_DOUBLE_EQ(harness.view->tableViewFontSize(), size);
        // The rows in view are measured at the new size; the others wait
        // with the estimate until they are shown.
        ClickTableView *table = harness.table();
        const int first = table->rowAt(0);
        const int last = table->rowAt(table->viewport()->height() - 1);
        // rowAt() gives -1 where there is no row. These two checks catch an empty table and rows
        // that do not fill the view, either of which would leave the loop below with nothing to
        // compare.
        ASSERT_GE(first, 0);
        ASSERT_GT(last, first);
        for (int row = first; row <= last; ++row) {
            const double expected = harness.view->calculateRowHeight(*harness.view->tableModel()->message(row),
                                                                     table->columnWidth(CommentTableColumn::comment));
            // Heights are calculated as fractions and set in whole pixels, rounded up so that the
            // last line is not cut: 40.2 becomes 41.
            EXPECT_EQ(table->rowHeight(row), int(std::ceil(expected))) << "row " << row;
        }
        // The default section size is the estimate used for rows that have not been measured.
        EXPECT_EQ(table->verticalHeader()->defaultSectionSize(), int(std::ceil(minimum)));
    }
}

// New heights shift all rows, so keeping the scroll value would show other comments. The test
// therefore compares texts and not scroll positions.
TEST(MainViewSettingsTest, AnotherFontSizeKeepsTheCommentAtTheTopAndTheSelectedOne)
{
    Harness harness;
    harness.connectTo();
    fill(harness, 200);
    ClickTableView *table = harness.table();
    // Starts well above the end, where the table has no reason to follow the newest comment.
    harness.scrollAboveEnd(1500);
    const int top = table->rowAt(0);
    // The clicked row is not the top one, so the place of the view and the selection are checked
    // independently.
    TableClicks::click(table, top + 3, CommentTableColumn::comment);
    Harness::settle();
    // Both texts are read before the change. value() gives an empty string for a row out of range,
    // so a failed look-up later shows up as a difference and not as a crash.
    const QString topComment = harness.rowTexts().value(top);
    const QString selectedComment = harness.rowTexts().value(top + 3);

    harness.view->changeFontSize(24);
    Harness::settle();
    EXPECT_EQ(harness.rowTexts().value(table->rowAt(0)), topComment);
    const QModelIndexList selected = table->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(harness.rowTexts().value(selected.first().row()), selectedComment);
}

// Muting removes rows above the reader. One at the end has to stay at the end, and one who
// scrolled up must not be pulled down to it.
TEST(MainViewSettingsTest, AMuteChangeKeepsAReaderAtTheEndThereAndLeavesOneWhoScrolledUp)
{
    for (const bool atEnd : {true, false}) {
        SCOPED_TRACE(atEnd ? "at the end" : "scrolled up");
        Harness harness;
        // Muting is off while the comments arrive, so all of them are shown first and the later
        // switch has rows to remove.
        harness.view->changeEnableMuteWords(false);
        harness.view->changeMuteWords({QVariantMap{{QStringLiteral("Word"), QStringLiteral("ミュート")}}});
        harness.connectTo();
        // Every tenth comment holds the muted word, which makes 20 of the 200.
        for (int i = 0; i < 200; ++i)
            harness.view->nicoManagerDidReceiveChat(
                harness.session, Harness::makeChat(i % 10 == 0 ? QStringLiteral("ミュート %1").arg(i) : QStringLiteral("普通 %1").arg(i)));
        Harness::settle();
        if (!atEnd)
            harness.scrollAboveEnd(1500);
        const int rows = harness.rowCount();
        const int distance = harness.distanceFromEnd();

        harness.view->changeEnableMuteWords(true);
        // The switch only asks for the rebuild: the rows are still the same until the loop turns.
        EXPECT_EQ(harness.rowCount(), rows);
        Harness::settle();
        EXPECT_LT(harness.rowCount(), rows);
        if (atEnd)
            EXPECT_EQ(harness.distanceFromEnd(), 0);
        else
            EXPECT_GT(harness.distanceFromEnd(), 16) << "was " << distance;
    }
}

TEST(MainViewSettingsTest, TheMenuTogglesAnonymityTwiceBackToWhereItWas)
{
    // Stored before the window is made, since the check box takes its first state from it.
    UserDefaults::standard().setValue(SettingsKeys::commentAnonymously, true);
    Harness harness;
    QCheckBox *button = harness.view->commentAnonymouslyButton();
    ASSERT_TRUE(button->isChecked());

    // Each toggle has to change the check box and the stored value together, so both are checked
    // after each call.
    harness.view->toggleCommentAnonymously();
    EXPECT_FALSE(button->isChecked());
    EXPECT_FALSE(UserDefaults::standard().value(SettingsKeys::commentAnonymously));
    harness.view->toggleCommentAnonymously();
    EXPECT_TRUE(button->isChecked());
    EXPECT_TRUE(UserDefaults::standard().value(SettingsKeys::commentAnonymously));

    // A mixed state counts as off.
    button->setTristate(true);
    button->setCheckState(Qt::PartiallyChecked);
    harness.view->toggleCommentAnonymously();
    // Turning a partly checked box gives on. Had it counted as on, the result would be off.
    EXPECT_EQ(button->checkState(), Qt::Checked);
    EXPECT_TRUE(UserDefaults::standard().value(SettingsKeys::commentAnonymously));
    UserDefaults::standard().removeValue(SettingsKeys::commentAnonymously.string());
}

// The copy-format alert the window shows, once it is there.
QMessageBox *copyFormatAlert(Harness &harness)
{
    // The alert may come up after copyAllComments() has returned, so this runs the event loop for
    // up to two seconds. The outcome of the wait is not reported: callers have to check the
    // returned pointer, which is null when no alert exists.
    waitUntil([&] {
        QMessageBox *alert = harness.view->findChild<QMessageBox *>();
        return alert && alert->isVisible();
    }, 2000);
    return harness.view->findChild<QMessageBox *>();
}

// Finds the button by its translated title, so it does not depend on the order of buttons, which
// differs between platforms. Gives null when no title fits.
QAbstractButton *buttonTitled(QMessageBox *alert, const QString &title)
{
    for (QAbstractButton *button : alert->buttons()) {
        if (button->text() == title)
            return button;
    }
    return nullptr;
}

// Goes through the alert three times in one window: Escape, Cancel and a layout. The first two
// have to leave the clipboard alone and the window ready to ask again.
TEST(MainViewSettingsTest, CopyingAllCommentsAsksForTheLayoutAndCancelCopiesNothing)
{
    Harness harness;
    // Without a program there is nothing to copy and nothing to ask.
    harness.view->copyAllComments();
    Harness::settle();
    EXPECT_FALSE(harness.view->findChild<QMessageBox *>());

    harness.connectTo();
    harness.receive(Harness::makeChat(QStringLiteral("こんにちは\n改行"), QStringLiteral("12345"), Premium::ippan, 7));
    // A known text makes "nothing copied" visible. An empty clipboard could not be told from a
    // copy of nothing.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));

    harness.view->copyAllComments();
    QMessageBox *alert = copyFormatAlert(harness);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), L10n::copyAllCommentsFormatTitle());
    EXPECT_EQ(alert->informativeText(), L10n::copyAllCommentsFormatMessage());
    EXPECT_EQ(alert->icon(), QMessageBox::Information);
    // Two layouts and Cancel.
    ASSERT_EQ(alert->buttons().size(), 3);
    // Escape has to act as Cancel, so closing the alert by key does not pick a layout.
    QTest::keyClick(alert, Qt::Key_Escape);
    Harness::settle();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    EXPECT_FALSE(harness.view->isProgressIndicatorAnimating());
    // copyFormatAlert() takes whatever message box it finds, so an old alert left behind would be
    // taken for the next one.
    EXPECT_FALSE(harness.view->findChild<QMessageBox *>()) << "the alert goes when answered";

    harness.view->copyAllComments();
    alert = copyFormatAlert(harness);
    ASSERT_TRUE(alert);
    QTest::mouseClick(buttonTitled(alert, L10n::cancel()), Qt::LeftButton);
    Harness::settle();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));

    harness.view->copyAllComments();
    alert = copyFormatAlert(harness);
    ASSERT_TRUE(alert);
    QTest::mouseClick(buttonTitled(alert, L10n::copyAllCommentsFormatNumberAndComment()), Qt::LeftButton);
    Harness::settle();
    // The expected text is a head with title and broadcaster, an empty line, the column names and
    // one line per comment, with tabs between columns and no line break at the end. The break
    // inside the comment is dropped, since it would split the record into two lines.
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("放送タイトル：番組タイトル\n配信者名：放送者\n\nコメント番号\tコメント\n7\tこんにちは改行"));
    EXPECT_FALSE(harness.view->isProgressIndicatorAnimating());
}

// Unlike the short layout, this one needs names, so the copy has to wait for the session to
// answer.
TEST(MainViewSettingsTest, CopyingAllColumnsWaitsForTheNicknamesWithTheIndicatorRunning)
{
    Harness harness;
    harness.connectTo();
    harness.receive(Harness::makeChat(QStringLiteral("一"), QStringLiteral("12345"), Premium::ippan, 1));
    // An anonymous user beside a numbered one, so the two ways of writing the user column are both
    // seen.
    harness.receive(Harness::makeChat(QStringLiteral("二"), QStringLiteral("a:Anon"), Premium::premium, 2));
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));

    harness.view->copyAllComments();
    QMessageBox *alert = copyFormatAlert(harness);
    ASSERT_TRUE(alert);
    QTest::mouseClick(buttonTitled(alert, L10n::copyAllCommentsFormatAllColumns()), Qt::LeftButton);
    Harness::settle();
    // The look-up has not been answered, so the indicator runs and the old clipboard text is still
    // there.
    EXPECT_TRUE(harness.view->isProgressIndicatorAnimating());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    // Without this check the loop below would pass on an empty list.
    ASSERT_FALSE(harness.session->lookups.isEmpty());
    for (const ScriptedNicoManager::Lookup &lookup : std::as_const(harness.session->lookups))
        EXPECT_EQ(lookup.userId, QStringLiteral("12345")) << "anonymous ids are never looked up";

    // Answers the pending look-ups, which lets the copy finish.
    harness.session->answerLookupsOf(QStringLiteral("12345"), QStringLiteral("ニック"));
    ASSERT_TRUE(waitUntil([&] { return !harness.view->isProgressIndicatorAnimating(); }));
    // A known name is written with the id behind it, as in "ニック (12345)". The anonymous user has
    // only the id.
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("放送タイトル：番組タイトル\n配信者名：放送者\n\nコメント番号\tコメント\tユーザー\t種別\n"
                             "1\t一\tニック (12345)\t一般\n2\t二\ta:Anon\tプレミアム"));
}

// A session that says when it goes, and on which thread.
class NotingSession : public ScriptedNicoManager
{
public:
    NotingSession(bool &deleted, bool &deletedOnMainThread)
        : m_deleted(deleted)
        , m_deletedOnMainThread(deletedOnMainThread)
    {
    }
    ~NotingSession() override
    {
        // The thread is noted before `m_deleted` is set, so whoever sees the deletion also finds
        // the thread recorded.
        m_deletedOnMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        m_deleted = true;
    }

private:
    // References to variables of the test, because the session itself is gone when they are read.
    // Those variables have to outlive it.
    bool &m_deleted;
    bool &m_deletedOnMainThread;
};

// After the window closes, the running copy is what keeps the session alive. The session has to
// last until the text is on the clipboard and then be destroyed on the main thread, even if the
// copy is released elsewhere.
TEST(MainViewSettingsTest, AWindowClosedDuringACopyStillCopiesAndOnlyThenLetsItsSessionGo)
{
    // Declared before the harness, so they still exist if the session is only destroyed together
    // with it.
    bool sessionDeleted = false;
    bool deletedOnMainThread = false;
    NotingSession *session = nullptr;
    Harness harness(QSize(900, 600), [&](MainViewController::Services &services) {
        auto noting = std::make_unique<NotingSession>(sessionDeleted, deletedOnMainThread);
        // The window takes ownership. This pointer only observes, and may be used after the window
        // closes just as long as the copy holds the session.
        session = noting.get();
        services.nicoManager = std::move(noting);
    });
    const Live live = Harness::makeLive();
    session->currentLive = live;
    // The session was replaced, so the test sends the connecting steps itself, in order: the live
    // is about to be prepared, it is prepared, then a comment arrives.
    harness.view->nicoManagerWillPrepareLive(session);
    harness.view->nicoManagerDidPrepareLive(session, QStringLiteral("viewer"), live, NicoConnectContext::normal());
    harness.view->nicoManagerDidReceiveChat(session, Harness::makeChat(QStringLiteral("またね"), QStringLiteral("2468")));
    Harness::settle();

    harness.view->copyAllComments();
    QMessageBox *alert = copyFormatAlert(harness);
    ASSERT_TRUE(alert);
    // The arriving comment may have asked for the name already. Clearing the list leaves only the
    // look-up made by the copy, which is counted below.
    session->lookups.clear();
    QTest::mouseClick(buttonTitled(alert, L10n::copyAllCommentsFormatAllColumns()), Qt::LeftButton);
    Harness::settle();
    // Closes the window in the middle of the copy, while the name is still missing.
    harness.view.reset();
    Harness::settle();
    EXPECT_FALSE(sessionDeleted) << "the copy still looks names up";
    ASSERT_EQ(session->lookups.size(), 1);

    // The name comes on another thread, which lets go of the look-up (and
    // with it the copy and the session) only after the copy is done.
    ScriptedNicoManager::Lookup lookup = session->lookups.takeFirst();
    session->cachedNames.insert(QStringLiteral("2468"), QStringLiteral("ニック"));
    std::promise<void> copied;
    // The completion is moved into the thread, which makes the thread the one to release it. The
    // lambda is `mutable` because it calls and then clears what it captured.
    std::thread answering([completion = std::move(lookup.completion), done = copied.get_future()]() mutable {
        completion(QStringLiteral("ニック"));
        // Holds the completion until the main thread has seen the copied text, so the release
        // really comes last.
        done.wait();
        completion = nullptr;
    });
    // The result is kept and checked only after join(). Leaving the test here would destroy a
    // thread that is still joinable, which ends the whole program.
    const bool copiedText = waitUntil([&] {
        return QGuiApplication::clipboard()->text().endsWith(QStringLiteral("1\tまたね\tニック (2468)\t一般"));
    });
    // Has to come before join(): the thread waits for this value, and joining first would block
    // for ever.
    copied.set_value();
    answering.join();
    EXPECT_TRUE(copiedText) << QGuiApplication::clipboard()->text().toStdString();
    // The release happened on the other thread, so the deletion may still need a turn of the main
    // event loop.
    ASSERT_TRUE(waitUntil([&] { return sessionDeleted; }));
    EXPECT_TRUE(deletedOnMainThread) << "the session lives on the main thread and ends there";
}

} // namespace
