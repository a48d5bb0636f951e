#pragma once

// The real application delegate with scripted windows (ScriptedMainWindows)
// and fakes for what lies outside: the notification centre (whose clicks
// the test makes), the account, the browser and the end of the process.

#include "FakeBrowserHelper.h"
#include "FakeNicoSessionParts.h"
#include "LogCapture.h"
#include "QtPrinters.h"
#include "RegisteredDefaults.h"
#include "ScriptedMainWindows.h"

#include "AppDelegate.h"
#include "Controllers/MainMenu/MainMenu.h"
#include "Controllers/MainWindowController/MainWindow.h"
#include "Controllers/MainWindowController/MainWindowController.h"
#include "Controllers/MainWindowController/MainWindowFrame.h"
#include "Extensions/Views/FrameAutosave.h"
#include "Managers/BrowserUrlObserver/BrowserUrlObserver.h"
#include "Managers/BrowserUrlObserver/IgnoreLiveRegistry.h"

#include <QAction>
#include <QApplication>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

// A notification centre whose clicks the test makes.
class ClickableNotificationPresenter : public NotificationPresenterProtocol
{
public:
    int configureCount = 0;

    ClickHandler notificationClicked() const override { return m_clicked; }
    void setNotificationClicked(ClickHandler handler) override { m_clicked = std::move(handler); }
    void configure() override { ++configureCount; }
    void show(const std::optional<QString> &, const std::optional<QString> &, const std::optional<QString> &,
              const std::optional<QUrl> &) override
    {
    }

    void click(const QString &liveProgramId) const
    {
        if (m_clicked)
            m_clicked(liveProgramId);
    }

private:
    ClickHandler m_clicked;
};

// What a test of the launch brings of its own in place of the fakes of
// ScriptedApplication.
struct ScriptedApplicationParts {
    // Null: ScriptedApplication::account.
    AuthManagerProtocol *authManager = nullptr;
    // Null: UserNotices::shared().
    UserNotices *userNotices = nullptr;
};

class ScriptedApplication
{
public:
    enum class Defaults { registeredByTest, left };

    // `beforeLaunch` stores the settings the launch finds. The settings
    // start as on a fresh install, with the defaults registered already
    // unless `defaults` leaves that to the launch. The browser is read by
    // `browserReader`, or by `browser` (answered by hand) when none is given.
    explicit ScriptedApplication(const std::function<void()> &beforeLaunch = {},
                                 Defaults defaults = Defaults::registeredByTest,
                                 std::shared_ptr<BrowserHelperType> browserReader = {},
                                 const ScriptedApplicationParts &parts = {})
    {
        if (defaults == Defaults::registeredByTest)
            registeredDefaults.emplace();
        UserDefaults::standard().removeValue(FrameAutosave::settingsKey(QStringLiteral("MainWindow")));
        UserDefaults::standard().removeValue(SettingsKeys::lastLaunchedApplicationVersion.string());
        if (beforeLaunch)
            beforeLaunch();
        windows.browserHelper = browser;
        AppDelegate::Environment environment;
        environment.makeMainViewController = [this] { return windows.makeView(); };
        BrowserUrlObserver::Options observerOptions;
        observerOptions.scheduler = windows.scheduler;
        auto observer = std::make_unique<BrowserUrlObserver>(browserReader ? std::move(browserReader) : browser,
                                                             observerOptions);
        browserUrlObserver = observer.get();
        environment.browserUrlObserver = std::move(observer);
        auto registry = std::make_unique<IgnoreLiveRegistry>([this] { return now; });
        ignoreLiveRegistry = registry.get();
        environment.ignoreLiveRegistry = std::move(registry);
        environment.notificationPresenter = &presenter;
        environment.authManager = parts.authManager ? parts.authManager : &account;
        environment.userNotices = parts.userNotices;
        environment.imageDownloader = windows.imageDownloader.get();
        environment.bundleVersion = [this] { return bundleVersion; };
        Logger::Setup loggerSetup;
        loggerSetup.threshold = Logger::Level::debug;
        environment.loggerSetup = loggerSetup;
        environment.terminate = [this] { ++terminateCount; };
        app = std::make_unique<AppDelegate>(std::move(environment));
    }

    ~ScriptedApplication()
    {
        app.reset();
        ScriptedMainWindows::settle();
    }

    void launch()
    {
        app->applicationDidFinishLaunching();
        ScriptedMainWindows::settle();
    }

    MainWindowController *controller(std::size_t index) const { return app->mainWindowControllers().at(index).get(); }
    MainViewController *view(std::size_t index) const { return controller(index)->contentViewController(); }
    MainWindow *window(std::size_t index) const { return controller(index)->window(); }
    ScriptedNicoManager *session(std::size_t index) const { return windows.contentOf(view(index)).session; }
    std::size_t windowCount() const { return app->mainWindowControllers().size(); }

    // The index of `controller` in the application's list; -1 when absent.
    int indexOf(const MainWindowController *controller) const
    {
        const auto &controllers = app->mainWindowControllers();
        for (std::size_t index = 0; index < controllers.size(); ++index) {
            if (controllers[index].get() == controller)
                return int(index);
        }
        return -1;
    }

    // Types the first shortcut of the menu command `selector` into `widget`'s window.
    void press(QWidget *widget, const char *selector) const
    {
        const QAction *action = app->mainMenu()->action(QString::fromLatin1(selector));
        ASSERT_NE(action, nullptr) << selector;
        ASSERT_FALSE(action->shortcuts().isEmpty()) << selector;
        QTest::keySequence(widget, action->shortcuts().first());
        ScriptedMainWindows::settle();
    }

    // Chooses the tab of window `index` in its frame with the mouse.
    void clickTab(std::size_t index) const
    {
        MainWindowFrame *frame = window(index)->frame();
        QTabBar *tabs = frame->tabWidget()->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(frame->pages().indexOf(window(index))).center());
        ScriptedMainWindows::settle();
    }

    // Makes the frame of window `index` the active window, as a click on it does.
    void activate(std::size_t index) const
    {
        MainWindowFrame *frame = window(index)->frame();
        frame->raise();
        frame->activateWindow();
        QApplication::setActiveWindow(frame);
        ScriptedMainWindows::settle();
    }

    std::optional<RegisteredDefaults> registeredDefaults;
    LogCapture log;
    ScriptedMainWindows windows;
    ClickableNotificationPresenter presenter;
    FakeAuthManager account;
    std::shared_ptr<FakeBrowserHelper> browser = std::make_shared<FakeBrowserHelper>();
    BrowserUrlObserver *browserUrlObserver = nullptr;
    // The clock of the ignored programs.
    QDateTime now = QDateTime::currentDateTimeUtc();
    IgnoreLiveRegistry *ignoreLiveRegistry = nullptr;
    std::optional<QString> bundleVersion = QStringLiteral("15");
    int terminateCount = 0;
    std::unique_ptr<AppDelegate> app;
};
