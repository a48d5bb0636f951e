#pragma once

#include "MainViewControllerDelegate.h"

#include <QMainWindow>
#include <QObject>
#include <memory>

class MainViewController;
class MainWindow;

// The controller of one main window (or tab). Its content is one
// MainViewController.
class MainWindowController : public QObject, public MainViewControllerDelegate
{
    Q_OBJECT
public:
    explicit MainWindowController(QObject *parent = nullptr);
    ~MainWindowController() override;

    void showWindow();
    QMainWindow *window() const;
    MainViewController *contentViewController() const { return m_contentViewController; }

    // MainViewControllerDelegate
    void mainViewControllerDidPrepareLive(const QString &title, const QString &providerName) override;
    void clearTitleMarks() override;
    void mainViewControllerDidDetectStoreComment() override;
    void mainViewControllerDidDetectKusaComment() override;
    void mainViewControllerDidReceiveGift() override;
    void mainViewControllerSpeechEnabledChanged(bool isEnabled) override;

signals:
    void windowWillClose();

private:
    std::unique_ptr<MainWindow> m_window;
    MainViewController *m_contentViewController;
};

// The window class by which main windows are told apart from other windows.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    using QMainWindow::QMainWindow;

signals:
    void willClose();

protected:
    void closeEvent(QCloseEvent *event) override;
};
