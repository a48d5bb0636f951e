#pragma once

class QWidget;

// Bringing a window forward at the request of another process (a second
// launch of the program), not of the user's input to this one.
//
// The window system weighs an activation by the time of the user's last
// input to the program, which by then lies before the user went over to
// another program: a plain activateWindow() is refused (without a window
// manager, the X server drops the focus change) or only marks the window.
// This asks as a task bar does, which window managers follow at once, and
// takes the focus itself where no window manager runs.
namespace WindowActivation {

// Gives `window` (a shown top-level one, just activated the usual way) the
// keyboard focus; nothing off X11.
void activateOnRequest(QWidget *window);

} // namespace WindowActivation
