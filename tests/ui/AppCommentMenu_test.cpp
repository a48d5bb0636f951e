// The menu's comment commands from their shortcuts, on the key main window:
// find, find next and previous, a new comment and the browser's address.

#include "ScriptedApplication.h"

#include "Controllers/CustomView/ClickTableView.h"

#include <QItemSelectionModel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The row number of a single selected row. No selection and a selection of several rows both give
// -1, so a comparison with a real row also proves that exactly one row is selected.
int selectedRow(const MainViewController *view)
{
    const QModelIndexList rows = view->tableView()->selectionModel()->selectedRows();
    return rows.size() == 1 ? rows.first().row() : -1;
}

// Walks through the search with six chats, three of which contain "abc", and checks the selected
// row or the focused field after each command.
TEST(AppCommentMenuTest, TheFindCommandsSearchTheKeyWindowsCommentsFromTheKeyboard)
{
    ScriptedApplication application;
    application.launch();
    MainWindowFrame *frame = application.window(0)->frame();
    frame->activateWindow();
    // Qt delivers a window's shortcuts only while that window is active, so the key presses below
    // depend on this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    MainViewController *view = application.view(0);
    application.windows.connect(view, ScriptedMainWindows::makeLive(QStringLiteral("lv100000001")));
    QList<Chat> chats;
    // Odd numbers give "abc 1", "abc 3" and "abc 5", even ones "row 0", "row 2" and "row 4", so a
    // non-matching row lies between any two matches.
    for (int i = 0; i < 6; ++i)
        chats << MainViewHarness::makeChat(i % 2 ? QStringLiteral("abc %1").arg(i) : QStringLiteral("row %1").arg(i),
                                           QStringLiteral("100"), Premium::ippan, i + 1);
    view->nicoManagerDidReceiveHistory(application.session(0), chats, true);
    ScriptedMainWindows::settle();
    const QStringList texts = MainViewHarness::rowTexts(*view);
    // Looked up by text, so that the test does not depend on any other rows the table may hold
    // above the chats.
    const QList<int> matches = {int(texts.indexOf(QStringLiteral("abc 1"))), int(texts.indexOf(QStringLiteral("abc 3"))),
                                int(texts.indexOf(QStringLiteral("abc 5")))};

    application.press(frame, "showCommentSearch:");
    ASSERT_FALSE(view->commentSearchContainerView()->isHidden());
    ASSERT_EQ(frame->focusWidget(), view->commentSearchField());
    QTest::keyClicks(view->commentSearchField(), QStringLiteral("abc"));
    QTest::keyClick(view->commentSearchField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return selectedRow(view) == matches[0]; }));

    application.press(view->commentSearchField(), "findNextComment:");
    EXPECT_EQ(selectedRow(view), matches[1]);
    application.press(view->commentSearchField(), "findPreviousComment:");
    application.press(view->commentSearchField(), "findPreviousComment:");
    // From "abc 3" the first step back selects "abc 1"; the second has no earlier match and wraps
    // round to the last one, "abc 5".
    EXPECT_EQ(selectedRow(view), matches[2]);

    // Find again selects the searched text, so typing replaces it.
    application.press(view->commentTextField(), "showCommentSearch:");
    EXPECT_EQ(frame->focusWidget(), view->commentSearchField());
    EXPECT_EQ(view->commentSearchField()->selectedText(), QStringLiteral("abc"));

    application.press(frame, "newComment:");
    EXPECT_EQ(frame->focusWidget(), view->commentTextField());
}

TEST(AppCommentMenuTest, GrabbingTheBrowsersAddressConnectsTheKeyWindow)
{
    ScriptedApplication application;
    application.launch();
    MainWindowFrame *frame = application.window(0)->frame();
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    UserDefaults::standard().setValue(SettingsKeys::browserInUse, 1001);

    // Reads of the browser observer, if any, find nothing.
    while (application.browser->pendingCount() > 0)
        application.browser->answer(std::nullopt);
    // Counted after the queue has been emptied, so that the one additional read can be put down to
    // the menu command.
    const std::size_t readsBefore = application.browser->reads().size();
    application.press(frame, "grabUrlFromChrome:");
    ASSERT_EQ(application.browser->reads().size(), readsBefore + 1);
    EXPECT_EQ(application.browser->reads().back().browser, BrowserInUseType::chrome);
    application.browser->answer(QStringLiteral("https://live.example.jp/watch/lv123456789?from=menu"));
    ScriptedMainWindows::settle();
    // The program id alone is taken from the address: the path before it and the query
    // "?from=menu" are dropped.
    EXPECT_EQ(application.session(0)->connects, QStringList{QStringLiteral("lv123456789")});
}

} // namespace
