/*
 * Drives a mute pane with simulated clicks and keys, then compares the stored mute lists, the rows
 * of the list views and the check boxes. Widgets are looked up by object name or type below the
 * pane, and results are read back through UserDefaults::standard(). Some tests go the other way,
 * storing a value first and expecting the open pane to show it. Lists are stored as one-key maps,
 * built by the two helpers for both seeding and expected values.
 */
#include "ButtonClicks.h"
#include "Controllers/PreferenceWindowController/MuteAddViewController.h"
#include "Controllers/PreferenceWindowController/MuteViewController.h"
#include "EventLoopWait.h"
#include "KeyboardTyping.h"
#include "Infrastructures/SettingsKeys.h"
#include "Infrastructures/UserDefaults.h"
#include "L10n.h"
#include "RegisteredDefaults.h"
#include "ShownText.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Turns {"777"} into a list holding one map, UserId to "777". Order and duplicates are kept,
// because the tests compare whole lists.
QVariantList userIdEntries(const QStringList &ids)
{
    QVariantList entries;
    for (const QString &id : ids)
        entries.append(QVariantMap{{QStringLiteral("UserId"), id}});
    return entries;
}

// The same shape under the key "Word". The key has to equal the one the pane writes, or every
// comparison of word lists fails.
QVariantList wordEntries(const QStringList &words)
{
    QVariantList entries;
    for (const QString &word : words)
        entries.append(QVariantMap{{QStringLiteral("Word"), word}});
    return entries;
}

class MutePaneTest : public ::testing::Test
{
protected:
    MutePaneTest()
    {
        pane.show();
        // EXPECT and not ASSERT: a fatal assertion returns from the function with a value, which a
        // constructor cannot do.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&pane));
    }

    // Searches all descendants by object name and type. A miss is recorded as a failure but the
    // null is still returned, so `name` must match a child of type Widget.
    template <class Widget>
    Widget *control(const QString &name)
    {
        auto *widget = pane.findChild<Widget *>(name);
        EXPECT_NE(widget, nullptr) << name.toStdString();
        return widget;
    }

    // Opens the add sheet of a list ("MuteUserId" or "MuteWord").
    MuteAddViewController *openSheet(const QString &list)
    {
        // "MuteWord" gives the object name "addMuteWordButton".
        QTest::mouseClick(control<QPushButton>(QStringLiteral("add") + list + QStringLiteral("Button")),
                          Qt::LeftButton);
        // Found by type alone, so an earlier sheet must be gone before the next one is opened;
        // otherwise this could return the old one.
        auto *sheet = pane.findChild<MuteAddViewController *>();
        EXPECT_NE(sheet, nullptr);
        if (sheet) {
            EXPECT_TRUE(sheet->isVisible());
            EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
        }
        return sheet;
    }

    static QPushButton *button(MuteAddViewController *sheet, const char *name)
    {
        return sheet->findChild<QPushButton *>(QString::fromLatin1(name));
    }

    // Declared before the pane: members are built in this order and destroyed in reverse, so the
    // settings are in place for the pane's whole life.
    RegisteredDefaults settings;
    MuteViewController pane;
};

// The cases share one pane and one store, so each expected list includes what earlier cases added.
// "nothing typed" still expects both words, and moving a case means changing the expectations
// after it.
TEST_F(MutePaneTest, TheAddSheetAddsWhatWasTypedAndNothingElse)
{
    const struct {
        const char *what;
        const char *list;
        QStringList typing;     // text typed, then each following text replaces it
        // Anything other than "add" or "cancel" takes the Escape branch.
        const char *finish;     // "add", "cancel", "escape"
        bool closes;
        QVariantList expected;  // the list afterwards
    } cases[] = {
        {"a word", "MuteWord", {"草"}, "add", true, wordEntries({"草"})},
        {"a second word goes last", "MuteWord", {"w w "}, "add", true, wordEntries({"草", "w w "})},
        {"nothing typed", "MuteWord", {}, "add", false, wordEntries({"草", "w w "})},
        {"typed and erased", "MuteUserId", {"123", ""}, "add", false, {}},
        {"cancel", "MuteUserId", {"123"}, "cancel", true, {}},
        {"escape", "MuteUserId", {"123"}, "escape", true, {}},
        {"a user id", "MuteUserId", {"12345"}, "add", true, userIdEntries({"12345"})},
        {"the same id again", "MuteUserId", {"12345"}, "add", true, userIdEntries({"12345", "12345"})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString list = QString::fromLatin1(c.list);
        // Turns null when the sheet is destroyed, which is what the waits below look for; a raw
        // pointer would dangle.
        QPointer<MuteAddViewController> sheet = openSheet(list);
        ASSERT_TRUE(sheet);
        auto *field = sheet->findChild<QLineEdit *>();
        for (const QString &text : c.typing) {
            // With the old text selected, the next key replaces it. For {"123", ""} the second
            // round selects "123" and Backspace erases it, leaving an empty field.
            field->selectAll();
            if (text.isEmpty())
                QTest::keyClick(field, Qt::Key_Backspace);
            else
                typeText(field, text);
        }
        const QString finish = QString::fromLatin1(c.finish);
        if (finish == QLatin1String("add"))
            QTest::mouseClick(button(sheet, "addButton"), Qt::LeftButton);
        else if (finish == QLatin1String("cancel"))
            QTest::mouseClick(button(sheet, "cancelButton"), Qt::LeftButton);
        else
            QTest::keyClick(field, Qt::Key_Escape);

        if (c.closes) {
            ASSERT_TRUE(waitUntil([&] { return sheet.isNull(); })) << "the sheet is dismissed and released";
        } else {
            // Lets events queued by the click run first, so that a sheet about to close is not
            // mistaken for one that stays.
            QCoreApplication::processEvents();
            ASSERT_FALSE(sheet.isNull());
            EXPECT_TRUE(sheet->isVisible());
            sheet->reject(); // as Cancel
            ASSERT_TRUE(waitUntil([&] { return sheet.isNull(); }));
        }
        const auto key = list == QLatin1String("MuteWord") ? SettingsKeys::muteWords : SettingsKeys::muteUserIds;
        EXPECT_EQ(UserDefaults::standard().value(key), c.expected);
    }
    // The last two cases stored the same id twice, and each entry has its own row.
    EXPECT_EQ(control<QListView>(QStringLiteral("muteUserIdList"))->model()->rowCount(), 2);
}

TEST_F(MutePaneTest, EnterInTheSheetAddsAndTheSheetShowsItsTexts)
{
    QPointer<MuteAddViewController> sheet = openSheet(QStringLiteral("MuteWord"));
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->findChild<QLabel *>(QStringLiteral("titleLabel"))->text(), L10n::enterMuteUserIdWord() + ":");
    EXPECT_EQ(button(sheet, "addButton")->text(), L10n::add());
    EXPECT_EQ(button(sheet, "cancelButton")->text(), L10n::cancel());
    // An empty field yields no value at all, not an empty string.
    EXPECT_EQ(sheet->muteValue(), std::nullopt);
    auto *field = sheet->findChild<QLineEdit *>();
    QTest::keyClick(field, Qt::Key_Return); // nothing typed: stays
    EXPECT_FALSE(sheet.isNull());
    QTest::keyClicks(field, QStringLiteral("spam"));
    EXPECT_EQ(sheet->muteValue(), QStringLiteral("spam"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return sheet.isNull(); }));
    EXPECT_EQ(UserDefaults::standard().value(SettingsKeys::muteWords), wordEntries({"spam"}));
}

TEST_F(MutePaneTest, RemoveTakesOutTheSelectedEntriesOnly)
{
    // Stored after the pane was built, so the four rows can only come from the pane following the
    // change.
    UserDefaults::standard().setValue(SettingsKeys::muteWords, wordEntries({"a", "b", "c", "d"}));
    auto *view = control<QListView>(QStringLiteral("muteWordList"));
    auto *remove = control<QPushButton>(QStringLiteral("removeMuteWordButton"));
    ASSERT_EQ(view->model()->rowCount(), 4);
    EXPECT_FALSE(remove->isEnabled());

    // visualRect() is in viewport coordinates, and item views take mouse input on the viewport, so
    // the click goes there and not to the view.
    const auto click = [view](int row, Qt::KeyboardModifiers modifiers) {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers,
                          view->visualRect(view->model()->index(row, 0)).center());
    };
    click(0, {});
    // Control adds row 2 to the selection; a plain click would replace row 0.
    click(2, Qt::ControlModifier);
    EXPECT_TRUE(remove->isEnabled());
    QTest::mouseClick(remove, Qt::LeftButton);
    // Rows 0 and 2 are "a" and "c". Removing by stale row numbers from the front would show here:
    // once "a" is gone, row 2 is "d", and "b", "c" would be left.
    EXPECT_EQ(UserDefaults::standard().value(SettingsKeys::muteWords), wordEntries({"b", "d"}));
    EXPECT_EQ(view->model()->rowCount(), 2);
    EXPECT_FALSE(remove->isEnabled());
    // The user-id list is another list.
    EXPECT_EQ(UserDefaults::standard().value(SettingsKeys::muteUserIds), QVariantList{});
}

TEST_F(MutePaneTest, EntriesWithMarkupShowAsTypedInTheirTips)
{
    // Read as rich text, this would ask for an image file and show no text, so both tip checks
    // below would notice.
    const QString picture = QStringLiteral("<img src=\"/nonexistent/word.png\" width=12000>");
    UserDefaults::standard().setValue(SettingsKeys::muteWords, wordEntries({picture, QStringLiteral("A & B")}));
    UserDefaults::standard().setValue(SettingsKeys::muteUserIds, userIdEntries({QStringLiteral("<b>12345</b>")}));
    struct Case {
        const char *list;
        int row;
        QString typed;
    };
    // "A & B" covers the opposite slip: an escaped ampersand would appear literally if the tip
    // were then taken as plain text.
    for (const Case &testCase : {Case{"muteWordList", 0, picture}, Case{"muteWordList", 1, QStringLiteral("A & B")},
                                 Case{"muteUserIdList", 0, QStringLiteral("<b>12345</b>")}}) {
        SCOPED_TRACE(testCase.typed.toStdString());
        const QAbstractItemModel *model = control<QListView>(QString::fromLatin1(testCase.list))->model();
        const QModelIndex index = model->index(testCase.row, 0);
        EXPECT_EQ(model->data(index, Qt::DisplayRole).toString(), testCase.typed);
        const ShownText tip = shownByGuessingFormat(model->data(index, Qt::ToolTipRole).toString());
        EXPECT_EQ(tip.text, testCase.typed);
        EXPECT_EQ(tip.loadedResources, QStringList());
    }
}

TEST_F(MutePaneTest, ListsAndSwitchesFollowChangesMadeElsewhereAndWriteTheirKeys)
{
    auto *view = control<QListView>(QStringLiteral("muteUserIdList"));
    // The comment menu mutes a user while the pane is open.
    UserDefaults::standard().setValue(SettingsKeys::muteUserIds, userIdEntries({"a:184id", "777"}));
    // Fatal, because the next line reads row 1. No events are run in between, so the model has to
    // follow the store at once.
    ASSERT_EQ(view->model()->rowCount(), 2);
    EXPECT_EQ(view->model()->index(1, 0).data().toString(), QStringLiteral("777"));

    const struct {
        const char *control;
        SettingsKey<bool> key;
    } switches[] = {
        {"enableMuteUserIdButton", SettingsKeys::enableMuteUserIds},
        {"enableMuteWordButton", SettingsKeys::enableMuteWords},
    };
    // Checks both directions for each switch: a click must write false to its own key, and storing
    // true must check the box again without another click.
    for (const auto &s : switches) {
        auto *box = control<QCheckBox>(QString::fromLatin1(s.control));
        EXPECT_TRUE(box->isChecked()) << s.control;
        clickIndicator(box);
        EXPECT_FALSE(UserDefaults::standard().value(s.key)) << s.control;
        UserDefaults::standard().setValue(s.key, true);
        EXPECT_TRUE(box->isChecked()) << s.control;
    }
    EXPECT_EQ(control<QCheckBox>(QStringLiteral("enableMuteUserIdButton"))->text(), L10n::enableMuteUserIds());
    EXPECT_EQ(control<QCheckBox>(QStringLiteral("enableMuteWordButton"))->text(), L10n::enableMuteWords());
}

} // namespace
