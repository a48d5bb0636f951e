#include "MainWindowController.h"

#include "BuildConfig.h"
#include "MainViewController.h"

#include <QCloseEvent>

MainWindowController::MainWindowController(QObject *parent)
    : QObject(parent)
    , m_window(std::make_unique<MainWindow>())
    , m_contentViewController(new MainViewController(m_window.get()))
{
    m_window->setWindowTitle(QStringLiteral(MIVOLTA_APPLICATION_NAME));
    m_window->setCentralWidget(m_contentViewController);
    m_window->resize(800, 700);
    m_contentViewController->setDelegate(this);
    connect(m_window.get(), &MainWindow::willClose, this, &MainWindowController::windowWillClose);
}

MainWindowController::~MainWindowController() = default;

void MainWindowController::showWindow()
{
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

QMainWindow *MainWindowController::window() const
{
    return m_window.get();
}

// The title marks and the speech toggle come with the window's titles.
void MainWindowController::mainViewControllerDidPrepareLive(const QString &, const QString &) {}
void MainWindowController::clearTitleMarks() {}
void MainWindowController::mainViewControllerDidDetectStoreComment() {}
void MainWindowController::mainViewControllerDidDetectKusaComment() {}
void MainWindowController::mainViewControllerDidReceiveGift() {}
void MainWindowController::mainViewControllerSpeechEnabledChanged(bool) {}

void MainWindow::closeEvent(QCloseEvent *event)
{
    emit willClose();
    QMainWindow::closeEvent(event);
}
