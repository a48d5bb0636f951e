#pragma once

#include <QObject>
#include <QString>
#include <memory>

class PreferenceWindow;
class QAction;
class QActionGroup;
class QToolBar;
class QVBoxLayout;
class QWidget;

// The preference window with its toolbar of two panes, General and Mute.
// Choosing a toolbar item puts that pane into the window and fits the
// window around it, its top edge staying where it was.
//
// Public API (main thread):
// - PreferenceWindowController::shared(): the one window controller, made
//   from its scene on first use and kept; its window is centred then and
//   shows the General pane.
// - showWindow(): shows the window in front and active, with the pane that
//   was chosen last.
// - window(), toolbar(): for tests and for the application's window rules
//   (the preference window is not a main window).
class PreferenceWindowController : public QObject
{
    Q_OBJECT
public:
    static constexpr char generalToolbarItem[] = "GeneralToolbarItem";
    static constexpr char muteToolbarItem[] = "MuteToolbarItem";

    explicit PreferenceWindowController(QObject *parent = nullptr);
    ~PreferenceWindowController() override;

    static PreferenceWindowController &shared();

    void showWindow();
    PreferenceWindow *window() const;
    QToolBar *toolbar() const { return m_toolbar; }

    // The action of both toolbar items: the item's identifier (its object
    // name) picks the pane; an unknown identifier does nothing.
    void changeViewController(QAction *sender);
    void showPane(QWidget *pane, const QString &identifier);
    // 0 while the toolbar is hidden.
    int toolbarHeight() const;
    QString selectedItemIdentifier() const;

private:
    QAction *addToolbarItem(const char *identifier, const QString &label, const QIcon &icon);
    void centerWindow();

    std::unique_ptr<PreferenceWindow> m_window;
    QToolBar *m_toolbar = nullptr;
    QActionGroup *m_toolbarItems = nullptr;
    QVBoxLayout *m_contentLayout = nullptr;
    QWidget *m_pane = nullptr;
};
