#pragma once

#include <QList>
#include <QMainWindow>
#include <QTabBar>

class MainMenu;
class MainWindow;
class QTabWidget;
class QToolButton;

// The top-level window that main windows are shown in: a tab bar with a
// new-tab button over the pages, the tab bar hidden while there is only
// one page. Each tab keeps a room of fixed width for its page's marks. Its
// title is the title of its current page, and it carries the application's
// menu bar. Closing it closes each of its pages; it goes away when its last
// page has left.
class MainWindowFrame : public QMainWindow
{
    Q_OBJECT
public:
    static constexpr QSize defaultSize{800, 700};

    ~MainWindowFrame() override;

    QList<MainWindow *> pages() const;
    MainWindow *currentPage() const;
    void setCurrentPage(MainWindow *page);

    // Puts the application's menus on this window's menu bar.
    void setMainMenu(const MainMenu &menu);

    QTabWidget *tabWidget() const { return m_tabs; }
    QToolButton *newTabButton() const { return m_newTabButton; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    friend class MainWindow;
    // Only a main window makes the frame it starts in.
    explicit MainWindowFrame(MainWindow *firstPage);

    // Takes `page` from the frame it is in (which may go then) and puts it
    // at `index`, without changing which page is current unless the frame
    // was empty.
    void insertPage(int index, MainWindow *page);
    void removePage(MainWindow *page);
    void updatePage(MainWindow *page);
    void updateTitle();
    QTabBar::ButtonPosition markSlotSide() const;
    void currentPageChanged();

    QTabWidget *m_tabs = nullptr;
    QToolButton *m_newTabButton = nullptr;
};
