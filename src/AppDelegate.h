#pragma once

#include "Controllers/MainWindowController/MainWindowControllerDelegate.h"
#include "Infrastructures/Logger.h"
#include "Managers/BrowserUrlObserver/BrowserUrlObserver.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AuthManagerProtocol;
class IgnoreLiveRegistryType;
class ImageDownloader;
class MainMenu;
class MainViewController;
class MainWindow;
class MainWindowController;
class NotificationPresenterProtocol;
class QAction;
class QUrl;
class SingleInstance;
class UserNotices;
class WindowOrder;
template <typename T>
struct SettingsKey;

// The application: starts it, keeps its main windows and tabs, routes the
// menu's commands to the active one, pushes every settings change into
// every open window, and ends the application with its last main window.
//
// Public API (main thread):
// - applicationDidFinishLaunching(): the launch, once, after the
//   application object exists: logger, version check, registered
//   defaults, shared services, settings observation (each observed setting
//   is applied at once), speak menu item shown, notification presenter and
//   its click handler, image cache, token records, the first main window.
// - mainWindowControllers(): every main window and tab in creation order;
//   the only owner of each controller.
// - activeMainWindowController(): the key main window's controller, else
//   the first one; what every menu command acts on.
// - openNewWindow(), openNewTab(selectTab), lastTabbedWindowOfActiveWindow().
// - showMainWindowForLive(liveProgramId): brings forward the first window
//   showing the program (a clicked notification).
// - handleRelaunch(): another launch on the same settings was handed over:
//   brings the front-most main window forward, or opens one when none is.
// - makeWindowsAlwaysOnTop(value), setBrowserUrlObservation(value).
// - browserUrlObserver(), ignoreLiveRegistry(), enableBrowerTabSelectionSync():
//   what following the browser's tab works with.
// - browserUrlObserverDidGetUrl(observer, url): the browser's tab shows a
//   program: brings its window forward (focusWindowIfNeeded) when one shows
//   it, or, unless it was opened or closed within the last two minutes,
//   connects an idle active window, the window whose address field names
//   it, or a new tab.
// - browserUrlObserverDidSwitchTab(observer): the browser's tab changed; the
//   window of the program it shows may be brought forward once again.
// - orderedMainWindows(): the main windows front-most first.
// - mainMenu(): the menu; each command's action is named after its selector
//   ("openNewWindow:", "copyAllComments:", ...).
// Settings are read through UserDefaults::standard().
class AppDelegate : public QObject, public MainWindowControllerDelegate, public BrowserUrlObserverDelegate
{
    Q_OBJECT
public:
    // What the application is made of. Members left empty get the real
    // ones; tests script windows and services through them.
    struct Environment {
        // The content of each new main window; empty: the window scene's own.
        std::function<std::unique_ptr<MainViewController>()> makeMainViewController;
        std::unique_ptr<BrowserUrlObserverType> browserUrlObserver;
        std::unique_ptr<IgnoreLiveRegistryType> ignoreLiveRegistry;
        NotificationPresenterProtocol *notificationPresenter = nullptr;
        // Whose token the launch describes in the log.
        AuthManagerProtocol *authManager = nullptr;
        ImageDownloader *imageDownloader = nullptr;
        // The failures the windows tell of; null: UserNotices::shared().
        UserNotices *userNotices = nullptr;
        // Reads the build number ("CFBundleVersion"), none when it cannot;
        // empty: the number this program was built with.
        std::function<std::optional<QString>()> bundleVersion;
        // The logger as the launch sets it up; empty: console only, with
        // nothing let through.
        std::optional<Logger::Setup> loggerSetup;
        // Ends the application; empty: quits the event loop.
        std::function<void()> terminate;
    };

    static constexpr double closedLiveIgnoreDuration = 120.0;
    static constexpr double openedLiveIgnoreDuration = 120.0;

    // Work that must happen before the QApplication object exists
    // (registering the application's URL scheme for the web view).
    static void prepareBeforeApplication();
    // The program's start-up once the application object exists: names the
    // application and its version, keeps it running without a window and
    // puts the launch on the event loop. The caller keeps the delegate for as
    // long as the event loop runs.
    static std::unique_ptr<AppDelegate> startApplication();
    // Makes this launch the one program of its settings folder, or hands it
    // over to the program running there (whose relaunched() reaches
    // handleRelaunch()). The exit status when this process must end at
    // once: 0 once handed over; 1 after telling the user that the running
    // program does not answer.
    static std::optional<int> claimSingleInstance(SingleInstance &instance);

    explicit AppDelegate(QObject *parent = nullptr);
    explicit AppDelegate(Environment environment, QObject *parent = nullptr);
    ~AppDelegate() override;

    // Start-up.
    // Console only, every record with its function's name and the date,
    // and the threshold at the top of the scale, so that nothing is written.
    static Logger::Setup launchLoggerSetup();
    void applicationDidFinishLaunching();
    void migrateApplicationVersion();
    void registerUserDefaults();
    void setBrowserUrlObservation(bool enabled);
    void configureAndClearImageCache();
    void debugPrintToken();

    // Main windows.
    const std::vector<std::unique_ptr<MainWindowController>> &mainWindowControllers() const
    {
        return m_mainWindowControllers;
    }
    MainWindowController *activeMainWindowController() const;
    MainWindowController *openNewWindow();
    MainWindowController *openNewTab(bool selectTab);
    MainWindow *lastTabbedWindowOfActiveWindow() const;
    void makeWindowsAlwaysOnTop(bool alwaysOnTop);
    void showMainWindowForLive(const QString &liveProgramId);
    void handleRelaunch();
    bool applicationShouldTerminateAfterLastWindowClosed() const { return true; }
    QPoint nextMainWindowTopLeftPoint() const { return m_nextMainWindowTopLeftPoint; }
    // Shows the waiting user notices as system rows of the active main
    // window; they keep waiting while no window is open.
    void showUserNotices();

    // Following the browser's tab.
    BrowserUrlObserverType *browserUrlObserver() const { return m_browserUrlObserver.get(); }
    IgnoreLiveRegistryType *ignoreLiveRegistry() const { return m_ignoreLiveRegistry.get(); }
    bool enableBrowerTabSelectionSync() const { return m_enableBrowerTabSelectionSync; }
    NotificationPresenterProtocol *notificationPresenter() const;
    UserNotices &userNotices() const;
    bool hasWindowShowingLive(const QUrl &url) const;
    void focusWindowIfNeeded(const QString &liveProgramId);
    QList<MainWindow *> orderedMainWindows() const;

    // The menu and its commands.
    MainMenu *mainMenu() const { return m_mainMenu.get(); }
    QAction *speakMenuItem() const;
    void login();
    void logout();
    void closeWindow();
    void closeInactiveWindows();
    void openPreferences();
    void openUrl();
    void grabUrlFromChrome();
    void newComment();
    void toggleCommentAnonymously();
    void toggleSpeech();
    void copyAllComments();
    void copy();
    void toggleAlwaysOnTop(bool alwaysOnTop);
    void showCommentSearch();
    void findNextComment();
    void findPreviousComment();
    void zoomDefault();
    void zoomIn();
    void zoomOut();
    void terminate();

    // MainWindowControllerDelegate
    void mainWindowControllerRequestNewTab(MainWindowController *controller) override;
    void mainWindowControllerSpeechEnabledChanged(MainWindowController *controller, bool isEnabled) override;
    void mainWindowControllerWillClose(MainWindowController *controller) override;

    // BrowserUrlObserverDelegate
    void browserUrlObserverDidGetUrl(BrowserUrlObserverType *observer, const QUrl &url) override;
    void browserUrlObserverDidSwitchTab(BrowserUrlObserverType *observer) override;

private:
    // Start-up.
    void setUpLogger();
    void installNotificationClickHandler();

    // Settings fan-out.
    void observeSettings();
    template <typename T, typename Value>
    void observe(const SettingsKey<T> &key, void (AppDelegate::*apply)(Value));
    void changeBrowserInUse(int64_t browserInUse);
    void changeCommentSpeechVolume(int64_t volume);
    void changeCommentSpeechEnableName(bool enabled);
    void changeCommentSpeechEnableGift(bool enabled);
    void changeCommentSpeechEnableAd(bool enabled);
    void changeCommentSpeechVoicevoxSpeaker(int64_t speaker);
    void changeEnableMuteUserIds(bool enabled);
    void changeMuteUserIds(QVariantList muteUserIds);
    void changeEnableMuteWords(bool enabled);
    void changeMuteWords(QVariantList muteWords);
    void changeFontSize(float fontSize);
    void changeEnableBrowserTabSelectionSync(bool enabled);
    void changeEnableEmotionMessage(bool enabled);
    void changeEnableDebugMessage(bool enabled);
    void forEachMainViewController(const std::function<void(MainViewController &)> &apply) const;

    // Windows.
    std::unique_ptr<MainWindowController> makeMainWindowController();
    void logMainWindowControllers() const;
    QString mainWindowControllersDescription() const;

    // Following the browser's tab.
    MainWindowController *firstMainWindowControllerShowingLive(const QString &liveProgramId) const;
    static bool isPresentingWindowExceptForMainWindow();
    bool isCommentBeingTyped() const;
    static void connectLive(MainWindowController *controller, const QString &address);

    // Menu.
    void connectMenuActions();
    MainViewController *activeMainViewController() const;
    void adjustFontSize(float delta);
    void updateCopyMenuItem();

    Environment m_environment;
    std::unique_ptr<MainMenu> m_mainMenu;
    std::vector<std::unique_ptr<MainWindowController>> m_mainWindowControllers;
    QPoint m_nextMainWindowTopLeftPoint;
    std::unique_ptr<BrowserUrlObserverType> m_browserUrlObserver;
    std::unique_ptr<IgnoreLiveRegistryType> m_ignoreLiveRegistry;
    bool m_enableBrowerTabSelectionSync = false;
    // The program whose window was brought forward since the browser's tab
    // last switched: the window stays where the user puts it until then.
    std::optional<QString> m_liveBroughtForwardForTab;
    std::unique_ptr<WindowOrder> m_windowOrder;
    bool m_launched = false;
};
