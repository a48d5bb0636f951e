#pragma once

#include <QPoint>

class QWidget;

namespace WindowCascade {

// Places the top-left corner of the window that holds `widget` at `topLeft`
// (a null point leaves it where it is), keeps the window on its screen, and
// returns where the next window goes: this window's top-left shifted right
// and down by the height of a title bar.
QPoint cascadeTopLeft(QWidget *widget, const QPoint &topLeft);

// The height of the window's title bar: the window system's once the window
// is shown with its frame, else the style's.
int titleBarHeight(const QWidget *window);

} // namespace WindowCascade
