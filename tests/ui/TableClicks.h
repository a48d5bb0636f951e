#pragma once

// Clicks on a comment table the way a user makes them: through the window
// system, so a secondary click opens the context menu and a double-click is
// told from two clicks. Include before <QTest> with QTEST_QPA_MOUSE_HANDLING
// defined.

#include "EventLoopWait.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QWindow>

namespace TableClicks {

// The middle of `row` in `column`, in the coordinates of the table's window;
// a row past the last lands below the rows.
inline QPoint rowPoint(QAbstractItemView *table, int row, int column)
{
    QWidget *window = table->window();
    const QAbstractItemModel *model = table->model();
    if (row < model->rowCount()) {
        const QRect cell = table->visualRect(model->index(row, column));
        return table->viewport()->mapTo(window, cell.center());
    }
    const QRect last = table->visualRect(model->index(model->rowCount() - 1, column));
    return table->viewport()->mapTo(window, QPoint(last.center().x(), last.bottom() + 12));
}

inline void click(QAbstractItemView *table, int row, int column, Qt::KeyboardModifiers modifiers = {})
{
    QTest::mouseClick(table->window()->windowHandle(), Qt::LeftButton, modifiers, rowPoint(table, row, column));
}

inline void doubleClick(QAbstractItemView *table, int row, int column)
{
    QTest::mouseDClick(table->window()->windowHandle(), Qt::LeftButton, {}, rowPoint(table, row, column));
}

// A secondary click on `row`; the context menu it opened, or null.
inline QMenu *openContextMenu(QAbstractItemView *table, int row, int column)
{
    QTest::mouseClick(table->window()->windowHandle(), Qt::RightButton, {}, rowPoint(table, row, column));
    waitUntil([] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()) != nullptr; }, 2000);
    return qobject_cast<QMenu *>(QApplication::activePopupWidget());
}

// Chooses `item` of the open `menu` with a click; false when it is disabled
// (the click then does nothing, and the menu is closed with Escape).
inline bool choose(QMenu *menu, QAction *item)
{
    const bool enabled = item->isEnabled();
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    if (menu->isVisible())
        QTest::keyClick(menu, Qt::Key_Escape);
    waitUntil([menu] { return !menu->isVisible(); }, 2000);
    return enabled;
}

inline void close(QMenu *menu)
{
    QTest::keyClick(menu, Qt::Key_Escape);
    waitUntil([menu] { return !menu->isVisible(); }, 2000);
}

} // namespace TableClicks
