#include "WindowCascade.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>

namespace WindowCascade {

namespace {

QScreen *screenAt(const QWidget *window, const QPoint &point)
{
    if (QScreen *screen = QGuiApplication::screenAt(point))
        return screen;
    return window->screen();
}

// A window that would reach past the screen's usable area is moved back in;
// one larger than the area keeps its top-left corner inside it.
QPoint keptOnScreen(const QWidget *window, const QPoint &topLeft)
{
    const QScreen *screen = screenAt(window, topLeft);
    if (!screen)
        return topLeft;
    const QRect available = screen->availableGeometry();
    const QSize frameSize = window->frameGeometry().size();
    QPoint kept = topLeft;
    kept.setX(std::max(available.left(), std::min(kept.x(), available.right() + 1 - frameSize.width())));
    kept.setY(std::max(available.top(), std::min(kept.y(), available.bottom() + 1 - frameSize.height())));
    return kept;
}

} // namespace

int titleBarHeight(const QWidget *window)
{
    const int frameTop = window->geometry().top() - window->frameGeometry().top();
    if (frameTop > 0)
        return frameTop;
    return window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window);
}

QPoint cascadeTopLeft(QWidget *widget, const QPoint &topLeft)
{
    if (!widget)
        return topLeft;
    QWidget *window = widget->window();
    // move() and pos() of a window are its frame's top-left corner.
    window->move(keptOnScreen(window, topLeft.isNull() ? window->pos() : topLeft));
    const int shift = titleBarHeight(window);
    return window->pos() + QPoint(shift, shift);
}

} // namespace WindowCascade
