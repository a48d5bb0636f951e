#include "PreferenceWindowController.h"

PreferenceWindowController::PreferenceWindowController(QObject *parent)
    : QObject(parent)
    , m_window(std::make_unique<QWidget>())
{
}

PreferenceWindowController::~PreferenceWindowController() = default;

QWidget *PreferenceWindowController::window() const
{
    return m_window.get();
}
