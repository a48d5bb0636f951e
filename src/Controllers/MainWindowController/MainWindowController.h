#pragma once

#include "Infrastructures/Async/Scheduler.h"
#include "Infrastructures/WeaklyReferenced.h"
#include "MainViewControllerDelegate.h"
#include "MainWindowControllerDelegate.h"

#include <QObject>
#include <QString>
#include <memory>

class MainViewController;
class MainWindow;

// Runs one main window (a window or a tab) around its content, one
// MainViewController: the window's and the tab's titles with their marks,
// the timers that take the marks away again, the saved frame, the
// always-on-top level read at load, the new-tab request, the speech toggle
// of the menu, and the disconnect when the window closes.
//
// Titles: the window title (and the tab's tool tip) reads "title - provider",
// each of the two in a bidirectional isolate so that neither can turn the
// direction of the rest; the tab reads
// the marks that are set, in the order connected "⚡️", store-room comment
// "🗯", laughter burst "☘️", gift "🎁", joined by single spaces, in a room
// of their own before the title. The connected mark stays until the session
// disconnects; each of the other three goes 5 s after its last report.
//
// Public API (main thread):
// - MainWindowController(): the window of the storyboard scene, with its
//   own content; MainWindowController(content, scheduler): with the given
//   content, its mark timers on `scheduler` (tests script both).
// - setDelegate(delegate): the application; held weakly.
// - window(), contentViewController(), showWindow(), orderFront(), close().
// - newWindowForTab(), toggleSpeech(): the tab bar's and the menu's actions.
class MainWindowController : public QObject, public MainViewControllerDelegate
{
    Q_OBJECT
public:
    // What the titles are made of.
    struct TitleAttribute {
        QString title;
        QString providerName;
        bool isConnected = false;
        bool detectedStoreComment = false;
        bool detectedKusaComment = false;
        bool receivedGift = false;

        // "title - provider", each part in a bidirectional isolate.
        QString longTitle() const;
        // The marks that are set, joined by single spaces.
        QString tabMarks() const;
    };

    // The pending timer of each timed mark; dropping one cancels it.
    struct TitleUpdateTimers {
        ScheduledWork store;
        ScheduledWork kusa;
        ScheduledWork gift;
    };

    static constexpr double titleMarkDuration = 5.0;
    static constexpr char frameAutosaveName[] = "MainWindow";

    explicit MainWindowController(QObject *parent = nullptr);
    MainWindowController(std::unique_ptr<MainViewController> content, std::shared_ptr<Scheduler> scheduler,
                         QObject *parent = nullptr);
    ~MainWindowController() override;

    MainWindowControllerDelegate *delegate() const { return m_delegate.get(); }
    void setDelegate(MainWindowControllerDelegate *delegate) { m_delegate.reset(delegate); }

    MainWindow *window() const { return m_window.get(); }
    MainViewController *contentViewController() const { return m_contentViewController; }
    const TitleAttribute &titleAttribute() const { return m_titleAttribute; }
    const TitleUpdateTimers &titleUpdateTimers() const { return m_titleUpdateTimers; }

    // Brings the window (or its tab) forward as the key window.
    void showWindow();
    // Brings the window (or its tab) forward without taking the keyboard.
    void orderFront();
    // Closes the window the way the user does.
    void close();

    void newWindowForTab();
    void toggleSpeech();
    void renderTitle();

    // MainViewControllerDelegate
    void mainViewControllerDidPrepareLive(const QString &title, const QString &providerName) override;
    void clearTitleMarks() override;
    void mainViewControllerDidDetectStoreComment() override;
    void mainViewControllerDidDetectKusaComment() override;
    void mainViewControllerDidReceiveGift() override;
    void mainViewControllerSpeechEnabledChanged(bool isEnabled) override;

private:
    void windowDidLoad();
    void windowWillClose();
    void setMark(bool TitleAttribute::*flag, ScheduledWork TitleUpdateTimers::*timer);

    WeakRef<MainWindowControllerDelegate> m_delegate;
    TitleAttribute m_titleAttribute;
    TitleUpdateTimers m_titleUpdateTimers;
    std::shared_ptr<Scheduler> m_scheduler;
    std::unique_ptr<MainWindow> m_window;
    MainViewController *m_contentViewController = nullptr;
};
