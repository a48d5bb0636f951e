// Mouse input travels the windowing system's way, so a double-click is told
// from two clicks as it is for a user.
#define QTEST_QPA_MOUSE_HANDLING

#include "Controllers/CustomView/ClickTableView.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// At 20 pixels each, the twelve rows of the table take 240 pixels of a 400 pixel high window,
// which leaves empty viewport under them for a click that hits no row.
constexpr int rowHeight = 20;

// A shown window around one table. Clicks are sent to the native window and not to the widget, so
// points given to click() are in window coordinates. The window owns the table through its layout,
// so the raw pointer is not deleted here.
class TableWindow
{
public:
    TableWindow()
    {
        auto *layout = new QVBoxLayout(&window);
        table = new ClickTableView;
        layout->addWidget(table);
        for (int row = 0; row < 12; ++row)
            model.appendRow({new QStandardItem(QStringLiteral("row %1").arg(row)), new QStandardItem(QStringLiteral("x"))});
        table->setModel(&model);
        table->setSelectionMode(QAbstractItemView::ExtendedSelection);
        table->verticalHeader()->hide();
        table->verticalHeader()->setDefaultSectionSize(rowHeight);
        window.resize(300, 400);
        window.show();
        // A constructor can't use the ASSERT macros, so the result is kept for the tests to assert
        // before they click.
        exposed = QTest::qWaitForWindowExposed(&window);
        table->setFocus();
    }

    QPoint rowPoint(int row) const
    {
        // visualRect() answers in viewport coordinates; without the mapping the click would miss
        // by the offset of the viewport in the window.
        return table->viewport()->mapTo(&window, table->visualRect(model.index(row, 0)).center());
    }
    void click(QPoint point, Qt::KeyboardModifiers modifiers = {})
    {
        // windowHandle() is null until the window has been created natively, so this works only
        // after show().
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, modifiers, point);
    }
    void clickRow(int row, Qt::KeyboardModifiers modifiers = {}) { click(rowPoint(row), modifiers); }
    void select(const QList<int> &rows)
    {
        table->clearSelection();
        for (int row : rows)
            table->selectionModel()->select(model.index(row, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    QWidget window;
    QStandardItemModel model;
    ClickTableView *table = nullptr;
    bool exposed = false;
};

TEST(ClickTableViewTest, ASecondPlainClickDeselectsAndAModifiedClickForgetsTheRow)
{
    TableWindow w;
    ASSERT_TRUE(w.exposed);
    const QPoint belowTheRows = w.table->viewport()->mapTo(&w.window, QPoint(20, w.table->viewport()->height() - 5));
    // Checks the chosen point itself: if a row reached down there, the step for a click below the
    // rows would test something else.
    ASSERT_FALSE(w.table->indexAt(w.table->viewport()->mapFrom(&w.window, belowTheRows)).isValid());

    struct Step {
        const char *name;
        int row; // -1: below the rows
        Qt::KeyboardModifiers modifiers;
        QList<int> selected;
        int lastClicked;
    };
    // The steps share one window and build on each other, so their order matters. Shift-clicking 9
    // selects 7 to 9 because the step before left 7 selected alone and as the anchor.
    const Step steps[] = {
        {"click 5", 5, {}, {5}, 5},
        {"click 5 again: deselected", 5, {}, {}, -1},
        {"click 5 a third time: selected", 5, {}, {5}, 5},
        {"ctrl click 7 adds it and forgets 5", 7, Qt::ControlModifier, {5, 7}, -1},
        {"click 7: selected alone", 7, {}, {7}, 7},
        {"shift click 9 extends and forgets 7", 9, Qt::ShiftModifier, {7, 8, 9}, -1},
        {"click 9", 9, {}, {9}, 9},
        {"a click below the rows keeps the memory", -1, {}, {}, 9},
        {"click 9 again", 9, {}, {}, -1},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        w.click(step.row >= 0 ? w.rowPoint(step.row) : belowTheRows, step.modifiers);
        EXPECT_EQ(w.table->selectedRowIndexes(), step.selected);
        EXPECT_EQ(w.table->lastClickedRow(), step.lastClicked);
        EXPECT_EQ(w.table->clickedRow(), step.row);
    }
}

TEST(ClickTableViewTest, AClickHandlerTakesEveryClickInsteadOfTheDeselect)
{
    TableWindow w;
    ASSERT_TRUE(w.exposed);
    int clicks = 0;
    w.table->setClickHandler([&] { ++clicks; });
    w.clickRow(4);
    w.clickRow(4);
    EXPECT_EQ(clicks, 2);
    // Without a handler the second click would have emptied the selection, as the steps of the
    // first test show.
    EXPECT_EQ(w.table->selectedRowIndexes(), QList<int>{4});
    EXPECT_EQ(w.table->lastClickedRow(), -1);
}

TEST(ClickTableViewTest, ADoubleClickCallsItsHandlerOnceAndKeepsTheRowSelected)
{
    TableWindow w;
    ASSERT_TRUE(w.exposed);
    int doubleClicks = 0;
    // Neither a row nor the -1 that stands for no row, so a handler that did not run can't pass
    // for one that saw no row.
    int clickedRowSeen = -2;
    w.table->setDoubleClickHandler([&] {
        ++doubleClicks;
        clickedRowSeen = w.table->clickedRow();
    });
    QTest::mouseDClick(w.window.windowHandle(), Qt::LeftButton, {}, w.rowPoint(3));
    EXPECT_EQ(doubleClicks, 1);
    EXPECT_EQ(clickedRowSeen, 3);
    EXPECT_EQ(w.table->selectedRowIndexes(), QList<int>{3}) << "the double-click is not a second click";
}

TEST(ClickTableViewTest, CopyIsEnabledExactlyWithAHandlerAndASelection)
{
    TableWindow w;
    ASSERT_TRUE(w.exposed);
    // A window-wide copy shortcut, as a menu bar has: the focused table still
    // gets the key.
    int windowCopies = 0;
    auto *windowCopy = new QAction(&w.window);
    windowCopy->setShortcut(QKeySequence::Copy);
    QObject::connect(windowCopy, &QAction::triggered, [&] { ++windowCopies; });
    w.window.addAction(windowCopy);

    struct Case {
        const char *name;
        bool handler;
        QList<int> selection;
        bool enabled;
    };
    const Case cases[] = {
        {"no handler, rows selected", false, {2, 4}, false},
        {"handler, nothing selected", true, {}, false},
        {"handler, rows selected", true, {4, 2}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QList<QList<int>> copied;
        if (c.handler)
            w.table->setCopyHandler([&](const QList<int> &rows) { copied.append(rows); });
        else
            w.table->setCopyHandler({});
        w.select(c.selection);
        // Gives the view a current cell that its built-in copy could take. Moving the current
        // index also changes the selection, so the rows are selected again afterwards.
        w.table->setCurrentIndex(w.model.index(2, 0));
        w.select(c.selection);
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));

        EXPECT_EQ(w.table->copyAction()->isEnabled(), c.enabled);
        QTest::keyClick(w.table, Qt::Key_C, Qt::ControlModifier);
        // The second way to the same handler: key and action add one entry each when enabled, and
        // none when disabled.
        w.table->copyAction()->trigger();

        // Rows selected as 4, 2 are expected as 2, 4: the handler gets them in table order, not in
        // the order of selection.
        const QList<QList<int>> expected = c.enabled ? QList<QList<int>>{{2, 4}, {2, 4}} : QList<QList<int>>{};
        EXPECT_EQ(copied, expected);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"))
            << "the item view's own copy of the current cell stays out";
        // Holds for the disabled cases too: the key does not fall through to the window's
        // shortcut.
        EXPECT_EQ(windowCopies, 0);
    }

    // A reset empties the selection without a selection signal.
    w.model.clear();
    // The last case left a handler set and rows selected, so the emptied selection alone must
    // account for the disabled action.
    EXPECT_FALSE(w.table->copyAction()->isEnabled());
}

} // namespace
