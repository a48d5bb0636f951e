#include "MainWindowController.h"

#include "BuildConfig.h"

#include <QCloseEvent>

MainWindowController::MainWindowController(QObject *parent)
    : QObject(parent)
    , m_window(std::make_unique<MainWindow>())
{
    m_window->setWindowTitle(QStringLiteral(MIVOLTA_APPLICATION_NAME));
    m_window->resize(720, 640);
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

void MainWindow::closeEvent(QCloseEvent *event)
{
    emit willClose();
    QMainWindow::closeEvent(event);
}
