#pragma once

#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>
#include <optional>

class MainWindowFrame;

// One main window: the window of one live program, shown either as a
// separate window or as one tab among others. Every main window lives in a
// frame (the top-level window on screen): a separate window is a frame with
// this one page and its tab bar hidden; a tab is a page of a frame with
// several. The application tells main windows from its other windows by
// this class.
//
// Public API (main thread):
// - title / tabTitle / tabMarks / tabToolTip: the frame shows the title of
//   its current page; the tab shows its marks in a room of their own before
//   the tab title, and the tool tip.
// - tabbedWindows(), addTabbedWindow(window, ordered): the pages of this
//   window's frame, and moving another window into it right after (above)
//   or before (below) this one.
// - windowFrame() / setWindowFrame(rect): where the window is on screen.
// - makeKeyAndOrderFront(): brings the window forward as the key window,
//   its tab selected.
// - orderFront(): brings the window forward, its tab selected, and leaves
//   the keyboard where it is, with another application too.
// - close() (QWidget's): closes this window only; willClose() is emitted
//   first, then the window leaves its frame, and a frame left empty goes.
// - isKeyWindow(), isOnActiveSpace().
// - focusWhenSelected(field): the one way a main window's field takes the
//   keyboard focus.
class MainWindow : public QWidget
{
    Q_OBJECT
public:
    enum class OrderingMode { above, below };

    // Made in a frame of its own, not shown.
    explicit MainWindow(QWidget *contentView = nullptr);
    ~MainWindow() override;

    QWidget *contentView() const { return m_contentView; }
    void setContentView(QWidget *contentView);

    MainWindowFrame *frame() const { return m_frame; }

    QString title() const { return windowTitle(); }
    void setTitle(const QString &title);
    QString tabTitle() const { return m_tabTitle; }
    void setTabTitle(const QString &tabTitle);
    QString tabMarks() const { return m_tabMarks; }
    void setTabMarks(const QString &tabMarks);
    std::optional<QString> tabToolTip() const { return m_tabToolTip; }
    void setTabToolTip(const std::optional<QString> &toolTip);

    // In tab order; this window alone when it is a separate window, empty
    // once it is closed.
    QList<MainWindow *> tabbedWindows() const;
    void addTabbedWindow(MainWindow *window, OrderingMode ordered);

    // The frame's top-left corner on screen and the size of the window
    // without the window system's decorations.
    QRect windowFrame() const;
    void setWindowFrame(const QRect &frame);

    void makeKeyAndOrderFront();
    void orderFront();
    // The key window: its frame is the active window and its tab the selected one.
    bool isKeyWindow() const;
    // Qt cannot tell virtual desktops apart: a window counts as on the
    // active space unless its frame is hidden or minimised.
    bool isOnActiveSpace() const;
    bool isClosed() const { return m_closed; }

    // What the tab bar's new-tab button asks of the window it belongs to.
    void requestNewTab();

    // Gives `field` the keyboard focus now when the main window it is in is
    // the selected tab of its frame (or when it is in no main window);
    // otherwise that window keeps the field and focuses it once its tab is
    // selected. Inside a hidden tab of the active frame a plain setFocus()
    // would take the keyboard from the tab being typed in. The latest field
    // asked for wins.
    static void focusWhenSelected(QWidget *field, Qt::FocusReason reason = Qt::OtherFocusReason);

signals:
    void willClose();
    void newTabRequested();
    // The title, tab title, tab marks or tab tool tip changed.
    void titlesChanged();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    friend class MainWindowFrame;
    enum class Keyboard { take, leave };
    // Selects this window's tab and brings its frame forward, un-minimised,
    // taking the keyboard or leaving it where it is.
    void bringForward(Keyboard keyboard);
    void setFrame(MainWindowFrame *frame) { m_frame = frame; }
    // The main window `widget` is part of; none outside every main window.
    static MainWindow *containing(QWidget *widget);
    bool isSelectedTab() const;
    // The frame's report that this window's tab has become the selected one.
    void tabSelected();

    QWidget *m_contentView = nullptr;
    MainWindowFrame *m_frame = nullptr;
    QString m_tabTitle;
    QString m_tabMarks;
    std::optional<QString> m_tabToolTip;
    bool m_closed = false;
    QPointer<QWidget> m_pendingFocus;
    Qt::FocusReason m_pendingFocusReason = Qt::OtherFocusReason;
};
