#pragma once

#include <QObject>
#include <QWidget>
#include <memory>

// The window with one user's comments; it owns its window.
class UserWindowController : public QObject
{
    Q_OBJECT
public:
    explicit UserWindowController(QObject *parent = nullptr);
    ~UserWindowController() override;

    QWidget *window() const;

private:
    std::unique_ptr<QWidget> m_window;
};
