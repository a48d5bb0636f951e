/*
 * Sets and reads the stay-on-top flag of the top-level window that holds a widget.
 */
#include "WindowLevel.h"

#include <QWidget>

namespace WindowLevel {

void setFloating(QWidget *widget, bool floating)
{
    if (!widget)
        return;
    QWidget *window = widget->window();
    if (window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == floating)
        return;
    // Read before the flag changes, because afterwards the window is already hidden.
    const bool wasShown = window->isVisible();
    window->setWindowFlag(Qt::WindowStaysOnTopHint, floating);
    if (wasShown)
        window->show();
}

bool isFloating(const QWidget *widget)
{
    return widget && widget->window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

} // namespace WindowLevel
