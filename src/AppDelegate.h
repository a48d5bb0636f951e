#pragma once

#include <QObject>
#include <memory>
#include <vector>

class MainWindowController;

// Starts the application, owns the list of main windows and ends the
// application when the last one closes.
class AppDelegate : public QObject
{
    Q_OBJECT
public:
    // Work that must happen before the QApplication object exists
    // (registering the application's URL scheme for the web view).
    static void prepareBeforeApplication();

    explicit AppDelegate(QObject *parent = nullptr);
    ~AppDelegate() override;

    void applicationDidFinishLaunching();

    MainWindowController *openNewWindow();
    const std::vector<std::unique_ptr<MainWindowController>> &mainWindowControllers() const { return m_mainWindowControllers; }

private:
    void mainWindowWillClose(MainWindowController *controller);

    std::vector<std::unique_ptr<MainWindowController>> m_mainWindowControllers;
};
