#include "UserWindowController.h"

UserWindowController::UserWindowController(QObject *parent)
    : QObject(parent)
    , m_window(std::make_unique<QWidget>())
{
}

UserWindowController::~UserWindowController() = default;

QWidget *UserWindowController::window() const
{
    return m_window.get();
}
