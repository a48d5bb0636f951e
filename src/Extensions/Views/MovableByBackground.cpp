#include "MovableByBackground.h"

#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

MovableByBackground *MovableByBackground::install(QWidget *widget)
{
    if (!widget)
        return nullptr;
    QWidget *window = widget->window();
    if (auto *existing = window->findChild<MovableByBackground *>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new MovableByBackground(window);
}

MovableByBackground::MovableByBackground(QWidget *window)
    : QObject(window)
    , m_window(window)
    , m_systemMove([](QWindow *handle) { return handle->startSystemMove(); })
{
    window->installEventFilter(this);
}

void MovableByBackground::setSystemMove(SystemMove systemMove)
{
    m_systemMove = std::move(systemMove);
}

bool MovableByBackground::eventFilter(QObject *watched, QEvent *event)
{
    // A press reaches the window itself only when no widget under the pointer
    // accepted it: buttons, fields and tables keep their own presses.
    if (watched != m_window || event->type() != QEvent::MouseButtonPress)
        return false;
    const auto *press = static_cast<QMouseEvent *>(event);
    if (press->button() != Qt::LeftButton)
        return false;
    QWindow *handle = m_window->windowHandle();
    return handle && m_systemMove(handle);
}
