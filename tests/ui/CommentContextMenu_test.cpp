// The comment table's context menu on a real main window, opened with a real
// secondary click, and the colour panel it opens.

#define QTEST_QPA_MOUSE_HANDLING

#include "MainViewHarness.h"
#include "TableClicks.h"

#include "LogCapture.h"
#include "Screenshot.h"

#include "Controllers/MainWindowController/HandleNameAddViewController.h"
#include "Controllers/MainWindowController/MenuDelegate.h"
#include "Controllers/MainWindowController/TableCellView/CommentTableCellView.h"
#include "Extensions/Views/WebPageOpener.h"
#include "Extensions/Views/WindowLevel.h"
#include "L10n.h"

#include <QClipboard>
#include <QColorDialog>
#include <QGuiApplication>
#include <QPainter>
#include <QRegularExpression>
#include <QWindow>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

// The menu reads as most of its users see it: in Japanese. Set before the
// application reads its locale.
const bool japaneseTexts = [] { return qputenv("LANGUAGE", "ja"); }();

using Harness = MainViewHarness;

// The menu items in the menu's order, with a short name for messages.
struct Item {
    // Goes only into messages and expected lists. It is matched by text and not by its label in
    // the menu, so the Japanese locale has no effect on the lookups.
    const char *name;
    // A pointer to one of the delegate's getters. The action itself belongs to a harness's window,
    // which does not exist yet when this table is set up, so it is fetched through the getter at
    // the moment of use.
    QAction *(MenuDelegate::*item)() const;
};

// The order counts: enabledItems walks this table, so the expected lists in the tests have to name
// items in the same order or QStringList equality fails.
const Item items[] = {
    {"copy", &MenuDelegate::copyCommentMenuItem},
    {"copyUrl", &MenuDelegate::copyUrlMenuItem},
    {"openUrl", &MenuDelegate::openUrlMenuItem},
    {"setName", &MenuDelegate::setHandleNameMenuItem},
    {"removeName", &MenuDelegate::removeHandleNameMenuItem},
    {"setColor", &MenuDelegate::setUserColorMenuItem},
    {"removeColor", &MenuDelegate::removeUserColorMenuItem},
    {"mute", &MenuDelegate::addToMuteUserMenuItem},
    {"userPage", &MenuDelegate::openUserPageMenuItem},
};

QAction *item(Harness &harness, const char *name)
{
    // Both names become QStrings because comparing two const char pointers with == would compare
    // addresses instead of letters.
    for (const Item &entry : items) {
        if (QString::fromLatin1(entry.name) == QString::fromLatin1(name))
            return (harness.view->menuDelegate()->*entry.item)();
    }
    return nullptr;
}

// The names of the enabled items of the menu opened on `row`.
QStringList enabledItems(Harness &harness, int row)
{
    QMenu *menu = TableClicks::openContextMenu(harness.table(), row, CommentTableColumn::comment);
    // The enabled states below are read through the delegate and not from the menu that opened, so
    // the two have to be the same menu for the result to mean anything.
    EXPECT_EQ(menu, harness.view->menuDelegate()->menu());
    // A readable entry that equals no expected list. An empty list would not do, because it is the
    // valid answer for a click below the last row.
    if (!menu)
        return {QStringLiteral("<no menu>")};
    QStringList enabled;
    // Read while the menu is still open, so the states are those worked out for this row.
    for (const Item &entry : items) {
        if ((harness.view->menuDelegate()->*entry.item)()->isEnabled())
            enabled << QString::fromLatin1(entry.name);
    }
    TableClicks::close(menu);
    return enabled;
}

// Chooses an item from the menu opened on `row`.
bool chooseOn(Harness &harness, int row, const char *name)
{
    QMenu *menu = TableClicks::openContextMenu(harness.table(), row, CommentTableColumn::comment);
    if (!menu)
        return false;
    // The result is kept before the window settles, so callers learn whether the item could be
    // chosen and can then check its effects straight away.
    const bool chosen = TableClicks::choose(menu, item(harness, name));
    Harness::settle();
    return chosen;
}

// Records the pages the window opens instead of opening them.
class OpenedPages
{
public:
    OpenedPages()
    {
        // setOpener hands back the opener it replaces. The new one captures this object, so it
        // must not stay installed longer than the object lives.
        m_previous = WebPageOpener::setOpener([this](const QUrl &url) {
            urls << url;
            // Tells the caller that the page was opened, so the code under test carries on as
            // after a success.
            return true;
        });
    }
    // Puts the former opener back. The tests declare this object after the harness, so it is
    // destroyed first and the window never outlives it with a dangling opener.
    ~OpenedPages() { WebPageOpener::setOpener(m_previous); }

    QList<QUrl> urls;

private:
    WebPageOpener::Opener m_previous;
};

// The colour text the store wrote for a user.
QString storedColorText(Harness &harness, const QString &userId)
{
    // The file is read below through a second connection, which sees only what has been written.
    // Without this wait a colour set just before could still be on its way.
    harness.handleNames->waitForPendingWrites();
    sqlite3 *database = nullptr;
    QString text;
    if (sqlite3_open(qPrintable(harness.directory.filePath(QStringLiteral("HandleNames.sqlite"))), &database)
        == SQLITE_OK) {
        sqlite3_stmt *statement = nullptr;
        // Selects by user id alone and reads the first row found, which is enough here because the
        // tests store a user's colour under one program value, co1.
        sqlite3_prepare_v2(database, "select color from handle_names where user_id = ?", -1, &statement, nullptr);
        const QByteArray id = userId.toUtf8();
        // Parameters count from 1. SQLITE_TRANSIENT makes SQLite take its own copy of the bytes,
        // so the binding does not depend on how long the byte array lives.
        sqlite3_bind_text(statement, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
        // A user without a row and a row whose colour is null both leave the text empty. The null
        // check is needed because sqlite3_column_text returns a null pointer for an SQL null.
        if (sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0))
            text = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
        // Has to come before the close: sqlite3_close refuses to close a connection that still has
        // unfinalized statements.
        sqlite3_finalize(statement);
    }
    // Also reached when opening failed, since sqlite3_open usually hands out a handle even then
    // and that handle has to be released.
    sqlite3_close(database);
    return text;
}

// The mute list lives in the process-wide user defaults and not in a harness's directory, so it is
// removed both before and after each test. Otherwise an id muted in one test would still be in the
// list in the next.
class CommentContextMenuTest : public ::testing::Test
{
protected:
    void SetUp() override { UserDefaults::standard().removeValue(SettingsKeys::muteUserIds.string()); }
    void TearDown() override { UserDefaults::standard().removeValue(SettingsKeys::muteUserIds.string()); }
};

TEST_F(CommentContextMenuTest, ItemsAreEnabledByRowKindPremiumProgramStoredValuesAndIdKind)
{
    Harness harness;
    // Debug rows have to be switched on first, so that the trace line logged below gets a row of
    // its own.
    harness.view->changeEnableDebugMessage(true);
    harness.connectTo();
    harness.view->logDebugMessageToTable(QStringLiteral("trace"));
    Harness::settle();
    // User 900 gets a name and a colour, 123 only a name and a:anon only a colour, so the cases
    // can tell removeName from removeColor.
    harness.handleNames->setHandleName(QStringLiteral("主"), QStringLiteral("900"), QStringLiteral("co1"));
    harness.handleNames->setColor(QColor(Qt::yellow), QStringLiteral("900"), QStringLiteral("co1"));
    harness.handleNames->setHandleName(QStringLiteral("常連"), QStringLiteral("123"), QStringLiteral("co1"));
    harness.handleNames->setColor(QColor(Qt::cyan), QStringLiteral("a:anon"), QStringLiteral("co1"));

    struct Case {
        const char *name;
        Chat chat;
        QStringList enabled;
    };
    // What an ordinary viewer with a numeric id gets when nothing is stored and the text holds no
    // web address: no address items and no remove items.
    const QStringList userItems{"copy", "setName", "setColor", "mute", "userPage"};
    // The cases differ in what enables an item. Addresses bring copyUrl and openUrl, stored values
    // bring the remove items, and an anonymous id loses userPage. The caster keeps the remove
    // items but gets no set items, while operator, system and bsp rows can only be copied.
    const std::vector<Case> cases = {
        {"plain comment of a numeric id", Harness::makeChat(QStringLiteral("こんにちは"), QStringLiteral("12345")), userItems},
        {"comment with addresses", Harness::makeChat(QStringLiteral("見て https://a.test/x"), QStringLiteral("12345")),
         {"copy", "copyUrl", "openUrl", "setName", "setColor", "mute", "userPage"}},
        {"address of another scheme", Harness::makeChat(QStringLiteral("ftp://a.test/x javascript:alert(1)")), userItems},
        {"premium with a stored name", Harness::makeChat(QStringLiteral("やあ"), QStringLiteral("123"), Premium::premium),
         {"copy", "setName", "removeName", "setColor", "mute", "userPage"}},
        {"transparent ippan", Harness::makeChat(QStringLiteral("透明"), QStringLiteral("77"), Premium::ippanTransparent),
         userItems},
        {"anonymous id with a colour", Harness::makeChat(QStringLiteral("匿名"), QStringLiteral("a:anon")),
         {"copy", "setName", "setColor", "removeColor", "mute"}},
        {"caster with a name and a colour", Harness::makeChat(QStringLiteral("放送主です"), QStringLiteral("900"), Premium::caster),
         {"copy", "removeName", "removeColor"}},
        {"operator", Harness::makeChat(QStringLiteral("運営です"), QStringLiteral("a:op"), Premium::operator_), {"copy"}},
        {"system comment", Harness::makeChat(QStringLiteral("/info 3"), QStringLiteral("1"), Premium::system), {"copy"}},
        {"bsp", Harness::makeChat(QStringLiteral("BSP"), QStringLiteral("55"), Premium::bsp), {"copy"}},
    };
    for (const Case &testCase : cases)
        harness.receive(testCase.chat);
    // Counted from the end because connecting and the trace line add rows before the comments.
    // With the 10 cases in a table of 12 rows, the first comment is row 2. This relies on each
    // received chat adding exactly one row.
    const int firstComment = harness.rowCount() - int(cases.size());
    ASSERT_GE(firstComment, 2);

    for (std::size_t index = 0; index < cases.size(); ++index) {
        SCOPED_TRACE(cases[index].name);
        EXPECT_EQ(enabledItems(harness, firstComment + int(index)), cases[index].enabled);
    }
    {
        SCOPED_TRACE("system and debug rows");
        const QStringList texts = harness.rowTexts();
        EXPECT_EQ(enabledItems(harness, int(texts.indexOf(L10n::connectedToLive()))), QStringList{"copy"});
        EXPECT_EQ(enabledItems(harness, int(texts.indexOf(QStringLiteral("trace")))), QStringList{"copy"});
    }
    {
        SCOPED_TRACE("below the last row");
        // rowCount is one past the last row. The expected empty list also proves that a menu did
        // open, since a missing one would give the placeholder entry.
        EXPECT_EQ(enabledItems(harness, harness.rowCount()), QStringList());
        EXPECT_EQ(harness.table()->clickedRow(), -1);
    }
    // The table's own copy action is none of the delegate's items, so validation has to refuse it
    // and not fall through to some default.
    EXPECT_FALSE(harness.view->menuDelegate()->validateMenuItem(harness.view->tableView()->copyAction()))
        << "an item of another menu";
}

TEST_F(CommentContextMenuTest, WithoutAProgramTheHandleNameAndColourItemsStayDisabled)
{
    Harness harness;
    harness.handleNames->setHandleName(QStringLiteral("常連"), QStringLiteral("123"), QStringLiteral("co1"));
    // Comment rows reach a window only with a program; this one was put in
    // the store directly.
    qsizetype count = 0;
    {
        // The lock covers the append and the reading of the count, and is released at the end of
        // this block before the model is told.
        const MessageContainer::Lock lock = harness.container->lock();
        count = harness.container->appendChat(Harness::makeChat(QStringLiteral("https://a.test/"), QStringLiteral("123")))
                    .count;
    }
    // Takes the store's new total and not the number of added rows, which is why the new comment
    // sits at row count - 1.
    harness.view->tableModel()->rowsAppended(count);
    Harness::settle();
    // User 123 has a stored name, yet neither set nor remove items are enabled, because stored
    // values are looked up for a program and none is connected. Muting and the user page need only
    // the id.
    EXPECT_EQ(enabledItems(harness, int(count) - 1), (QStringList{"copy", "copyUrl", "openUrl", "mute", "userPage"}));
}

TEST_F(CommentContextMenuTest, CopyTakesTheSelectionWhenTheClickedRowIsInItElseTheClickedRowAlone)
{
    Harness harness;
    harness.connectTo();
    for (const char *text : {"一", "二", "三", "四", "五"})
        harness.receive(Harness::makeChat(QString::fromUtf8(text)));
    const int first = harness.rowCount() - 5;
    TableClicks::click(harness.table(), first, CommentTableColumn::comment);
    // The control key adds a row to the selection. A plain click would replace it and leave one
    // row selected.
    TableClicks::click(harness.table(), first + 2, CommentTableColumn::comment, Qt::ControlModifier);
    TableClicks::click(harness.table(), first + 4, CommentTableColumn::comment, Qt::ControlModifier);
    ASSERT_EQ(harness.table()->selectedRowIndexes(), (QList<int>{first, first + 2, first + 4}));

    EXPECT_TRUE(chooseOn(harness, first + 4, "copy"));
    // Rows first, first + 2 and first + 4 hold the first, third and fifth texts. The click landed
    // on the last of them, but the copy still starts at the top.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("一\n三\n五")) << "table order, one line each";

    // Row first + 3 lies between selected rows without being one of them, so the fourth text is
    // copied alone.
    EXPECT_TRUE(chooseOn(harness, first + 3, "copy"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("四"));
    EXPECT_EQ(harness.view->clickedRowIndexes(), QList<int>{first + 3});
}

TEST_F(CommentContextMenuTest, AddressItemsTakeTheFirstWebAddressAndOpenOnlyWebPages)
{
    Harness harness;
    harness.connectTo();
    OpenedPages pages;
    // Three candidates in one text: a file address to pass over, an https address that directly
    // follows an arrow with no space and ends at the next space, and an http address that comes
    // too late.
    harness.receive(Harness::makeChat(QStringLiteral("file:///etc/passwd ここ→https://a.test/見る?q=1#top と http://b.test/two")));
    const int row = harness.rowCount() - 1;

    EXPECT_TRUE(chooseOn(harness, row, "copyUrl"));
    // The path keeps its Japanese letters, and the query and fragment stay on. The clipboard gets
    // the text as written and not a percent-encoded form.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("https://a.test/見る?q=1#top"));
    EXPECT_TRUE(chooseOn(harness, row, "openUrl"));
    ASSERT_EQ(pages.urls.size(), 1);
    EXPECT_EQ(pages.urls.first(), QUrl(QStringLiteral("https://a.test/見る?q=1#top")));

    // Only http and https ever match, and only those are opened whatever
    // else a match could hold.
    for (const char *comment : {"ftp://a.test/x", "javascript:alert(1)", "file:///etc/passwd", "HTTPS://A.TEST/"})
        EXPECT_FALSE(MenuDelegate::firstAddress(QString::fromLatin1(comment))) << comment;
    // An invalid expression matches nothing, so the loop above would pass with a broken pattern.
    // This check rules that out.
    EXPECT_TRUE(QRegularExpression(QString::fromLatin1(MenuDelegate::addressPattern)).isValid());
}

TEST_F(CommentContextMenuTest, TheUserPageOpensForTheCommentersIdAsOnePathSegment)
{
    Harness harness;
    harness.connectTo();
    OpenedPages pages;
    harness.receive(Harness::makeChat(QStringLiteral("よろしく"), QStringLiteral("4242")));
    EXPECT_TRUE(chooseOn(harness, harness.rowCount() - 1, "userPage"));
    ASSERT_EQ(pages.urls.size(), 1);
    EXPECT_EQ(pages.urls.first().toString(), QStringLiteral("https://www.example.jp/user/4242"));

    // The action itself, reached without the menu's check, opens nothing for
    // an id that is not all digits.
    harness.receive(Harness::makeChat(QStringLiteral("匿名"), QStringLiteral("../../logout?x=1")));
    QMenu *menu = TableClicks::openContextMenu(harness.table(), harness.rowCount() - 1, CommentTableColumn::comment);
    ASSERT_TRUE(menu);
    // Closed without choosing anything. The clicked row remains known to the view, so the direct
    // call below acts on the comment with the odd id.
    TableClicks::close(menu);
    harness.view->menuDelegate()->openUserPage();
    // Still the one page from the numeric id above.
    EXPECT_EQ(pages.urls.size(), 1);
}

TEST_F(CommentContextMenuTest, MutingAnIdTwiceStoresItOnceAndLogsTheSecondTime)
{
    // A stored value of another shape is replaced by the new list.
    UserDefaults::standard().setValue(SettingsKeys::muteUserIds.string(), QStringLiteral("not a list"));
    Harness harness;
    harness.connectTo();
    harness.receive(Harness::makeChat(QStringLiteral("うるさい"), QStringLiteral("666")));
    const int row = harness.rowCount() - 1;
    // The stored form of the setting: a list of maps, each holding one id under the key UserId.
    const QVariantList once{QVariantMap{{QStringLiteral("UserId"), QStringLiteral("666")}}};

    EXPECT_TRUE(chooseOn(harness, row, "mute"));
    EXPECT_EQ(UserDefaults::standard().value(SettingsKeys::muteUserIds), once);

    // Starts after the first muting, so the message found below can only come from the second.
    LogCapture log;
    EXPECT_TRUE(chooseOn(harness, row, "mute"));
    EXPECT_EQ(UserDefaults::standard().value(SettingsKeys::muteUserIds), once);
    EXPECT_TRUE(log.contains(Logger::Level::debug, QStringLiteral("mute userid [666] already registered, so skip")));
    EXPECT_EQ(harness.rowCount(), row + 1) << "the table waits for the setting to reach the store";
}

TEST_F(CommentContextMenuTest, TheColourPanelStoresEveryColourItPassesThroughAlphaLast)
{
    Harness harness;
    harness.connectTo();
    harness.receive(Harness::makeChat(QStringLiteral("色をつけて"), QStringLiteral("321")));
    const int row = harness.rowCount() - 1;

    EXPECT_TRUE(chooseOn(harness, row, "setColor"));
    QColorDialog *panel = harness.view->menuDelegate()->userColorPanel();
    // The panel may take some turns of the event loop to appear, so its visibility is awaited
    // before its properties are read.
    ASSERT_TRUE(waitUntil([&] { return panel->isVisible(); }));
    // The table has to stay usable while the panel is open, which a modal dialog would prevent.
    EXPECT_FALSE(panel->isModal());
    EXPECT_TRUE(panel->testOption(QColorDialog::ShowAlphaChannel));

    // Nothing is accepted here: changing the current colour is enough to store it, so each step of
    // a drag in the panel would be written as well.
    panel->setCurrentColor(QColor(0x12, 0x34, 0x56));
    // An opaque colour is written with six digits and no alpha part.
    EXPECT_EQ(storedColorText(harness, QStringLiteral("321")), QStringLiteral("#123456"));
    panel->setCurrentColor(QColor(0xAB, 0xCD, 0xEF, 0x80));
    // Red, green, blue, then alpha. Qt's own HexArgb form would put alpha first and give
    // #80ABCDEF, so the two must not be mixed up when this text is read or written.
    EXPECT_EQ(storedColorText(harness, QStringLiteral("321")), QStringLiteral("#ABCDEF80"));

    // The row is drawn in the colour at once.
    EXPECT_EQ(harness.paintedCell(row, CommentTableColumn::comment)->backgroundColor(), QColor(0xAB, 0xCD, 0xEF, 0x80));

    EXPECT_TRUE(chooseOn(harness, row, "removeColor"));
    // An empty text alone could also mean that the file was not readable, but the same helper
    // returned colours from it a few lines above.
    EXPECT_TRUE(storedColorText(harness, QStringLiteral("321")).isEmpty());
    EXPECT_FALSE(harness.handleNames->color(QStringLiteral("321"), QStringLiteral("co1")));
    panel->close();
}

TEST_F(CommentContextMenuTest, TheColourPanelAndTheHandleNameSheetBelongToAnAlwaysOnTopWindow)
{
    Harness harness;
    WindowLevel::setFloating(harness.view.get(), true);
    harness.connectTo();
    harness.receive(Harness::makeChat(QStringLiteral("上に出して"), QStringLiteral("321")));
    const int row = harness.rowCount() - 1;
    // A widget has a window handle only once its native window exists. It is fetched after the
    // floating flag is set, and both dialogs are compared with this one pointer.
    const QWindow *mainWindow = harness.view->window()->windowHandle();
    ASSERT_TRUE(mainWindow);

    // A window that belongs to the main window is kept above it, also
    // while the main window stays on top of every other window.
    EXPECT_TRUE(chooseOn(harness, row, "setColor"));
    QColorDialog *panel = harness.view->menuDelegate()->userColorPanel();
    ASSERT_TRUE(waitUntil([&] { return panel->isVisible(); }));
    ASSERT_TRUE(panel->windowHandle());
    EXPECT_EQ(panel->windowHandle()->transientParent(), mainWindow);
    // Closed before the sheet is opened, so the second half looks at the sheet alone.
    panel->close();

    EXPECT_TRUE(chooseOn(harness, row, "setName"));
    // Found by type among the view's descendants, so the sheet has to be parented to the view for
    // this to work.
    auto *sheet = harness.view->findChild<HandleNameAddViewController *>();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(waitUntil([&] { return sheet->isVisible(); }));
    ASSERT_TRUE(sheet->windowHandle());
    EXPECT_EQ(sheet->windowHandle()->transientParent(), mainWindow);
    sheet->reject();
}

TEST_F(CommentContextMenuTest, Screenshot)
{
    Harness harness(QSize(900, 560));
    harness.connectTo();
    harness.receive(Harness::makeChat(QStringLiteral("こんばんは！今日も楽しみにしてました"), QStringLiteral("10001")));
    harness.receive(Harness::makeChat(QStringLiteral("見てね https://a.test/配信"), QStringLiteral("a:Xy12"), Premium::ippan, 2));
    harness.receive(Harness::makeChat(QStringLiteral("わこつ"), QStringLiteral("10002"), Premium::premium, 3));
    // The second of the three comments, the one with an address, so that the picture shows the
    // address items enabled.
    const int row = harness.rowCount() - 2;
    QMenu *menu = TableClicks::openContextMenu(harness.table(), row, CommentTableColumn::comment);
    ASSERT_TRUE(menu);
    EXPECT_TRUE(item(harness, "openUrl")->isEnabled());

    // The window with the menu where it opened over the row.
    QImage shot = harness.view->grab().toImage();
    QPainter painter(&shot);
    // An open menu is a window of its own and is missing from the view's grab. It is grabbed
    // separately and drawn at its screen position, converted to the view's coordinates.
    painter.drawImage(harness.view->mapFromGlobal(menu->pos()), menu->grab().toImage());
    // The painter has to let go of the image before the image is saved.
    painter.end();
    EXPECT_FALSE(saveScreenshot(shot, QStringLiteral("comment-context-menu")).isEmpty());
    TableClicks::close(menu);
}

} // namespace
