/*
 * Builds the application delegate from a replaceable environment, runs the launch and takes the
 * wiring down again. The constructor fills in the browser observer, the ignore registry and two
 * callbacks when the environment leaves them out; the services it only borrows are looked up at
 * each use, with the shared instance as the fallback. The launch then runs its steps in a fixed
 * order, because settings must have defaults before they are observed and before a window reads
 * them.
 */
#include "AppDelegate.h"

#include "Controllers/AuthWindowController/AuthWebProfile.h"
#include "Controllers/BrowserHelper/BrowserHelper.h"
#include "Controllers/CustomView/ClickTableView.h"
#include "Controllers/MainMenu/MainMenu.h"
#include "Controllers/MainWindowController/MainViewController.h"
#include "Controllers/MainWindowController/MainWindowController.h"
#include "Extensions/BoolText.h"
#include "Extensions/Views/WindowOrder.h"
#include "Infrastructures/ApplicationVersion.h"
#include "Infrastructures/ImageDownloader/ImageDownloader.h"
#include "Infrastructures/Logger.h"
#include "Infrastructures/SettingsKeys.h"
#include "Infrastructures/UserDefaults.h"
#include "Infrastructures/UserNotices.h"
#include "Managers/AuthManager/AuthManager.h"
#include "Managers/BrowserUrlObserver/IgnoreLiveRegistry.h"
#include "Managers/NotificationPresenter/NotificationPresenter.h"
#include "SharedServices.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QPointer>
#include <chrono>

void AppDelegate::prepareBeforeApplication()
{
    AuthWebProfile::registerUrlScheme();
}

AppDelegate::AppDelegate(QObject *parent)
    : AppDelegate(Environment{}, parent)
{
}

// The environment is declared before the observer and the registry, so it is already filled when
// their initialisers move the pointers out of it. From then on these two are reached through their
// own members; the environment's copies are null.
AppDelegate::AppDelegate(Environment environment, QObject *parent)
    : QObject(parent)
    , m_environment(std::move(environment))
    , m_mainMenu(std::make_unique<MainMenu>())
    , m_browserUrlObserver(std::move(m_environment.browserUrlObserver))
    , m_ignoreLiveRegistry(std::move(m_environment.ignoreLiveRegistry))
    , m_windowOrder(std::make_unique<WindowOrder>())
{
    if (!m_browserUrlObserver)
        m_browserUrlObserver = std::make_unique<BrowserUrlObserver>(BrowserHelper::shared());
    if (!m_ignoreLiveRegistry)
        m_ignoreLiveRegistry = std::make_unique<IgnoreLiveRegistry>();
    // Both callbacks are called later without a check, and calling an empty std::function throws,
    // so they must be filled here.
    if (!m_environment.bundleVersion)
        m_environment.bundleVersion = [] { return std::optional(ApplicationVersion::bundleVersion()); };
    if (!m_environment.terminate)
        m_environment.terminate = [] { QCoreApplication::quit(); };
    connectMenuActions();
}

// Members die in reverse order of declaration, which would take the observer, the registry and the
// window order before the windows. The explicit clear turns that round.
AppDelegate::~AppDelegate()
{
    // The focus moves while the windows go; the copy item must not look at
    // a list that is being emptied.
    disconnect(qApp, nullptr, this, nullptr);
    for (const std::unique_ptr<MainWindowController> &controller : m_mainWindowControllers)
        disconnect(controller->contentViewController()->tableView()->copyAction(), nullptr, this, nullptr);
    // Windows first: their contents still talk to the services below.
    m_mainWindowControllers.clear();
}

// An injected presenter is borrowed, not owned, so it must outlive the delegate; the same holds
// for the user notices below.
NotificationPresenterProtocol *AppDelegate::notificationPresenter() const
{
    if (m_environment.notificationPresenter)
        return m_environment.notificationPresenter;
    return &NotificationPresenter::shared();
}

UserNotices &AppDelegate::userNotices() const
{
    return m_environment.userNotices ? *m_environment.userNotices : UserNotices::shared();
}

void AppDelegate::applicationDidFinishLaunching()
{
    setUpLogger();
    migrateApplicationVersion();
    // Before anything reads a setting: a window's speech manager reads its
    // volume and speaker when it is made, and a fresh user has stored none.
    registerUserDefaults();
    SharedServices::prepare();
    // No window exists yet, so values applied here reach the delegate's own state but no open
    // window.
    observeSettings();
    m_mainMenu->alwaysOnTopMenuItem()->setChecked(UserDefaults::standard().value(SettingsKeys::alwaysOnTop));
    speakMenuItem()->setVisible(true);
    notificationPresenter()->configure();
    installNotificationClickHandler();
    configureAndClearImageCache();
    debugPrintToken();
    // Connected before the first window is made, so a notice posted during its construction is not
    // missed.
    connect(&userNotices(), &UserNotices::posted, this, &AppDelegate::showUserNotices);
    openNewWindow();
    // Set last: the flag is still false while the settings are first applied and the first window
    // opens.
    m_launched = true;
}

void AppDelegate::setUpLogger()
{
    appLog().setup(m_environment.loggerSetup.value_or(launchLoggerSetup()));
}

Logger::Setup AppDelegate::launchLoggerSetup()
{
    Logger::Setup setup;
    // With this threshold the debug records in this file write nothing; an environment with its
    // own logger setup can let them through.
    setup.threshold = Logger::Level::off;
    setup.showFunctionName = true;
    setup.showThreadName = false;
    setup.showLevel = false;
    setup.showFileName = false;
    setup.showLineNumber = false;
    setup.showDate = true;
    return setup;
}

void AppDelegate::migrateApplicationVersion()
{
    ApplicationVersion::migrate(UserDefaults::standard(), m_environment.bundleVersion());
}

void AppDelegate::registerUserDefaults()
{
    UserDefaults::standard().registerDefaults(SettingsKeys::registeredDefaults());
}

void AppDelegate::installNotificationClickHandler()
{
    // The presenter may outlive the delegate, and the handler is registered without a context
    // object. The QPointer turns null when the delegate is destroyed, so a late click does
    // nothing.
    notificationPresenter()->setNotificationClicked([weakSelf = QPointer<AppDelegate>(this)](const QString &liveProgramId) {
        if (weakSelf)
            weakSelf->showMainWindowForLive(liveProgramId);
    });
}

void AppDelegate::setBrowserUrlObservation(bool enabled)
{
    LOG_DEBUG(QStringLiteral("changed browser url observation: ") + boolText(enabled));
    if (enabled) {
        // The delegate is set before the timer starts, so the first report has a receiver.
        // Switching off stops the timer only and leaves the delegate set.
        m_browserUrlObserver->setDelegate(this);
        m_browserUrlObserver->scheduleTimer();
    } else {
        m_browserUrlObserver->invalidateTimer();
    }
}

void AppDelegate::configureAndClearImageCache()
{
    ImageDownloader &downloader = m_environment.imageDownloader ? *m_environment.imageDownloader
                                                                : ImageDownloader::shared();
    downloader.setDiskCacheExpiry(std::chrono::hours(12));
    downloader.clearDiskCache([] { LOG_DEBUG(QStringLiteral("Disk cache for images has been cleared.")); });
}

void AppDelegate::debugPrintToken()
{
    // Only whether the token is there and how long it lasts: its values
    // never go to the log. The stored token may still be on its way from
    // the keychain.
    AuthManagerProtocol &authManager = m_environment.authManager ? *m_environment.authManager : AuthManager::shared();
    authManager.whenStoredTokenLoaded(this, [account = &authManager] {
        const std::optional<AuthManagerToken> token = account->currentToken();
        LOG_DEBUG(QStringLiteral("has access token: ") + boolText(token && !token->accessToken.isEmpty()));
        // Without a token this logs 0, just as a token whose expiresIn is 0 would; the access
        // token record above helps tell the two apart.
        LOG_DEBUG(QStringLiteral("token expires in: %1").arg(token ? token->expiresIn : 0));
        LOG_DEBUG(QStringLiteral("has refresh token: ") + boolText(token && !token->refreshToken.isEmpty()));
    });
}

void AppDelegate::terminate()
{
    m_environment.terminate();
}
