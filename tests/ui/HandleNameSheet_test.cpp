// The handle-name sheet: alone, and presented over a real main window from
// the comment table's context menu.

#define QTEST_QPA_MOUSE_HANDLING

#include "MainViewHarness.h"
#include "KeyboardTyping.h"
#include "TableClicks.h"

#include "Controllers/MainWindowController/HandleNameAddViewController.h"
#include "Controllers/MainWindowController/MenuDelegate.h"
#include "L10n.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

using Harness = MainViewHarness;

// One call of the sheet's completion as a value, so that a case can compare the whole list: how
// many answers came and what each one held.
struct Answer {
    bool cancelled;
    std::optional<QString> name;
    bool operator==(const Answer &other) const { return cancelled == other.cancelled && name == other.name; }
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Answer. A failed comparison then reads "cancelled (none)" or "set たろう" instead of raw bytes, and
// an absent name can be told from an empty one.
void PrintTo(const Answer &answer, std::ostream *out)
{
    *out << (answer.cancelled ? "cancelled" : "set") << " "
         << (answer.name ? answer.name->toStdString() : std::string("(none)"));
}

TEST(HandleNameSheetTest, TheButtonsAnswerAsTypedAndTheSheetNeverClosesItself)
{
    struct Case {
        const char *name;
        QString preset;
        QString typed;
        // Takes the sheet as an argument because each case makes its own sheet inside the loop,
        // after this table is built.
        std::function<void(HandleNameAddViewController &)> press;
        // An empty list means that the completion must not be called at all, which is how the
        // empty-field cases state that the press is ignored.
        QList<Answer> answers;
    };
    const auto setButton = [](HandleNameAddViewController &sheet) { QTest::mouseClick(sheet.setButton(), Qt::LeftButton); };
    const auto cancelButton = [](HandleNameAddViewController &sheet) {
        QTest::mouseClick(sheet.cancelButton(), Qt::LeftButton);
    };
    const auto returnKey = [](HandleNameAddViewController &sheet) { QTest::keyClick(sheet.handleNameField(), Qt::Key_Return); };
    const auto escapeKey = [](HandleNameAddViewController &sheet) { QTest::keyClick(sheet.handleNameField(), Qt::Key_Escape); };
    const std::vector<Case> cases = {
        {"empty field, set", QString(), QString(), setButton, {}},
        {"empty field, return", QString(), QString(), returnKey, {}},
        {"spaces only are kept", QString(), QStringLiteral("  "), setButton, {{false, QStringLiteral("  ")}}},
        {"preset edited", QStringLiteral("たろう"), QStringLiteral(" 二号"), returnKey, {{false, QStringLiteral("たろう 二号")}}},
        {"cancel with text", QStringLiteral("たろう"), QString(), cancelButton, {{true, std::nullopt}}},
        {"escape", QStringLiteral("たろう"), QString(), escapeKey, {{true, std::nullopt}}},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        HandleNameAddViewController sheet;
        QList<Answer> answers;
        sheet.setCompletion([&](bool cancelled, const std::optional<QString> &name) { answers.append({cancelled, name}); });
        sheet.setHandleName(testCase.preset);
        sheet.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
        EXPECT_EQ(sheet.handleNameField()->text(), testCase.preset);
        sheet.handleNameField()->setFocus();
        // Moves the cursor behind the preset without selecting it. The typed text is then
        // appended, so "たろう" and " 二号" give "たろう 二号"; with the preset selected, typing would
        // replace it.
        sheet.handleNameField()->end(false);
        typeText(sheet.handleNameField(), testCase.typed);
        EXPECT_EQ(sheet.handleName(), testCase.preset + testCase.typed);
        testCase.press(sheet);
        // Comparing lists also catches a press that answers twice, not only a wrong answer.
        EXPECT_EQ(answers, testCase.answers);
        EXPECT_TRUE(sheet.isVisible()) << "only the presenter dismisses the sheet";
    }

    // Without a completion nothing happens, not even on Escape or a close.
    HandleNameAddViewController sheet;
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    QTest::keyClick(sheet.handleNameField(), Qt::Key_Escape);
    // Without a completion there is nobody to dismiss the sheet, so the close has to be refused
    // and the sheet must still be visible on the next line.
    sheet.close();
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(sheet.titleLabel()->text(), L10n::setUpdateHandleName() + QStringLiteral(":"));
    EXPECT_EQ(sheet.cancelButton()->text(), L10n::cancel());
    EXPECT_EQ(sheet.setButton()->text(), L10n::set());
}

// The sheet the window shows now, if any.
HandleNameAddViewController *openSheet(Harness &harness)
{
    // Searches the window's object tree, so it finds the sheet only while it is a descendant of
    // the view, and gives null once it is deleted. The tests use that null to see that the sheet
    // was released. A hidden sheet is found too, hence the separate visibility check in
    // presentFor.
    return harness.view->findChild<HandleNameAddViewController *>();
}

// Opens the sheet from the context menu of `row`.
HandleNameAddViewController *presentFor(Harness &harness, int row)
{
    // A menu that does not open, or an item that cannot be chosen, ends in null, so callers assert
    // the result before they use it.
    QMenu *menu = TableClicks::openContextMenu(harness.table(), row, CommentTableColumn::comment);
    if (!menu || !TableClicks::choose(menu, harness.view->menuDelegate()->setHandleNameMenuItem()))
        return nullptr;
    // The outcome of the wait is not checked here. After a timeout the function returns whatever
    // openSheet finds then, which may be null.
    waitUntil([&] { return openSheet(harness) && openSheet(harness)->isVisible(); }, 2000);
    return openSheet(harness);
}

TEST(HandleNameSheetTest, TheWindowPresentsItFilledWithTheCurrentNameAndStoresWhatIsSet)
{
    Harness harness;
    harness.connectTo();
    // Gives user 12345 a known nickname but no handle name, so the first sheet has to fall back to
    // the nickname.
    harness.session->cachedNames.insert(QStringLiteral("12345"), QStringLiteral("ニック"));
    harness.view->nicoManagerDidReceiveChat(harness.session, Harness::makeChat(QStringLiteral("こんにちは")));
    harness.view->nicoManagerDidReceiveChat(harness.session, Harness::makeChat(QStringLiteral("匿名です"), QStringLiteral("a:Anon")));
    Harness::settle();
    // Counted from the end, so that rows which connecting put into the table before the two chats
    // do not shift the numbers.
    const int named = harness.rowCount() - 2;
    const int anonymous = harness.rowCount() - 1;

    HandleNameAddViewController *sheet = presentFor(harness, named);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->handleName(), QStringLiteral("ニック")) << "without a handle name, the known nickname";
    // Selects the prefilled nickname so that typing replaces it; otherwise the stored name would
    // begin with "ニック".
    sheet->handleNameField()->selectAll();
    typeText(sheet->handleNameField(), QStringLiteral("常連さん"));
    QTest::keyClick(sheet->handleNameField(), Qt::Key_Return);
    // From here on the old pointer is dangling, because the sheet is gone. It is assigned anew by
    // presentFor before its next use.
    ASSERT_TRUE(waitUntil([&] { return !openSheet(harness); })) << "dismissed and released";
    // A handle name is looked up by user id and provider id together; "co1" is the provider that
    // Harness::makeLive puts into the program.
    EXPECT_EQ(harness.handleNames->handleName(QStringLiteral("12345"), QStringLiteral("co1")), QStringLiteral("常連さん"));

    // Opened again it shows the stored name; cancelled, it stores nothing.
    sheet = presentFor(harness, named);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->handleName(), QStringLiteral("常連さん"));
    sheet->handleNameField()->clear();
    // The text differs from the stored name, so a cancel that stored it anyway would show in the
    // lookup below.
    typeText(sheet->handleNameField(), QStringLiteral("別名"));
    QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !openSheet(harness); }));
    EXPECT_EQ(harness.handleNames->handleName(QStringLiteral("12345"), QStringLiteral("co1")), QStringLiteral("常連さん"));

    // An anonymous id has no nickname: the field starts empty.
    sheet = presentFor(harness, anonymous);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->handleName(), QString());
    QTest::keyClick(sheet->handleNameField(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !openSheet(harness); }));
    // No value at all is expected, not an empty name: Escape must leave no entry behind.
    EXPECT_FALSE(harness.handleNames->handleName(QStringLiteral("a:Anon"), QStringLiteral("co1")));

    // The menu removes it again.
    QMenu *menu = TableClicks::openContextMenu(harness.table(), named, CommentTableColumn::comment);
    ASSERT_TRUE(menu);
    EXPECT_TRUE(TableClicks::choose(menu, harness.view->menuDelegate()->removeHandleNameMenuItem()));
    // The lookup has no value again, so the entry itself is gone and was not just replaced by an
    // empty name.
    EXPECT_FALSE(harness.handleNames->handleName(QStringLiteral("12345"), QStringLiteral("co1")));
}

} // namespace
