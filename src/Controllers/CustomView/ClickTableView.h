#pragma once

#include <QList>
#include <QMenu>
#include <QPointer>
#include <QTableView>
#include <functional>
#include <optional>

class QAction;

// The comment tables' view. Rows are selected whole and scroll per pixel. A
// second plain click on the row clicked last deselects it (a third selects it
// again); a Shift or Ctrl click only forgets that row. A click handler, when
// set, takes every click instead. Double-clicks go to their handler, and the
// standard copy key and copyAction() hand the selected rows to the copy
// handler.
//
// Rows added at the end leave the rows already drawn as they are: the layout
// that follows such an insertion repaints only where the new rows lie, not
// the whole viewport, so a scroll that follows them moves the pixels already
// drawn and paints just what comes into view. Its vertical scroll bar
// (TableScrollBar) likewise repaints only where its handle moves.
class ClickTableView : public QTableView
{
    Q_OBJECT
public:
    explicit ClickTableView(QWidget *parent = nullptr);

    void setClickHandler(std::function<void()> handler) { m_clickHandler = std::move(handler); }
    void setDoubleClickHandler(std::function<void()> handler) { m_doubleClickHandler = std::move(handler); }
    // Called with the selected rows, ascending.
    void setCopyHandler(std::function<void(const QList<int> &rows)> handler);

    // The row of the last plain click, -1 for none.
    int lastClickedRow() const { return m_lastClickedRow; }
    // The row under the pointer at the last press or context-menu request,
    // -1 outside the rows.
    int clickedRow() const { return m_clickedRow; }
    // The selected rows, ascending.
    QList<int> selectedRowIndexes() const;

    // The rows' context menu, opened by a secondary click once clickedRow()
    // names the row under the pointer. Not owned.
    void setMenu(QMenu *menu) { m_menu = menu; }
    QMenu *menu() const { return m_menu; }

    // Copy for a menu: enabled exactly while a copy handler is set and rows
    // are selected; it has no shortcut of its own, since the table takes the
    // standard copy key itself while it has the focus.
    QAction *copyAction() const { return m_copyAction; }
    // Hands the selected rows to the copy handler; with no handler or no
    // selection nothing happens.
    void copy();

    // A table that keeps its end stays scrolled to its end when its viewport
    // changes size (a bar opens beside it, the window is resized) while the
    // reader was at the end by the keep-at-end rule; its scroll value alone
    // would stay and leave the end below the view. A reader further up keeps
    // the scroll value, so the same row stays at the top.
    void setKeepsEndOnResize(bool keeps) { m_keepsEndOnResize = keeps; }

    void setModel(QAbstractItemModel *model) override;
    void setSelectionModel(QItemSelectionModel *selectionModel) override;
    void doItemsLayout() override;
    void reset() override;

protected:
    bool event(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) override;

private:
    void rowClicked(int row, Qt::KeyboardModifiers modifiers);
    void rowDoubleClicked();
    bool allowsMultipleSelection() const;
    bool canCopy() const;
    void updateCopyActionEnabled();

    std::function<void()> m_clickHandler;
    std::function<void()> m_doubleClickHandler;
    std::function<void(const QList<int> &)> m_copyHandler;
    int m_lastClickedRow = -1;
    int m_clickedRow = -1;
    // The release that ends a double-click is not a click of its own.
    bool m_releaseEndsDoubleClick = false;
    bool m_keepsEndOnResize = false;
    // Since the last layout: the first of the rows added at the end, and
    // whether anything else changed the rows (which repaints them all).
    std::optional<int> m_firstAppendedRow;
    bool m_rowsChangedOtherwise = false;
    QAction *m_copyAction;
    QPointer<QMenu> m_menu;
    QMetaObject::Connection m_modelResetObservation;
};
