#pragma once

#include <QMainWindow>
#include <QObject>
#include <memory>

class MainWindow;

// The controller of one main window (or tab).
class MainWindowController : public QObject
{
    Q_OBJECT
public:
    explicit MainWindowController(QObject *parent = nullptr);
    ~MainWindowController() override;

    void showWindow();
    QMainWindow *window() const;

signals:
    void windowWillClose();

private:
    std::unique_ptr<MainWindow> m_window;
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
