#pragma once

class QWidget;

// Always on top. Changing a window's flags hides it, so a window that was
// shown is shown again.
namespace WindowLevel {

// Applies to the window that holds `widget`; nothing without a widget.
void setFloating(QWidget *widget, bool floating);
bool isFloating(const QWidget *widget);

} // namespace WindowLevel
