#include "AppDelegate.h"

#include "Controllers/AuthWindowController/AuthWebProfile.h"
#include "Controllers/MainWindowController/MainWindowController.h"
#include "Infrastructures/Logger.h"
#include "SharedServices.h"

#include <QApplication>
#include <QTimer>

void AppDelegate::prepareBeforeApplication()
{
    AuthWebProfile::registerUrlScheme();
}

AppDelegate::AppDelegate(QObject *parent)
    : QObject(parent)
{
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching()
{
    Logger::Setup setup;
    setup.threshold = Logger::Level::off;
    appLog().setup(setup);
    SharedServices::prepare();
    openNewWindow();
}

MainWindowController *AppDelegate::openNewWindow()
{
    auto controller = std::make_unique<MainWindowController>();
    MainWindowController *raw = controller.get();
    connect(raw, &MainWindowController::windowWillClose, this, [this, raw] { mainWindowWillClose(raw); });
    m_mainWindowControllers.push_back(std::move(controller));
    raw->showWindow();
    return raw;
}

void AppDelegate::mainWindowWillClose(MainWindowController *controller)
{
    // Released on the next turn of the event loop: the close event is still
    // being delivered to the window.
    QTimer::singleShot(0, this, [this, controller] {
        std::erase_if(m_mainWindowControllers, [controller](const auto &owned) { return owned.get() == controller; });
        if (m_mainWindowControllers.empty())
            QApplication::quit();
    });
}
