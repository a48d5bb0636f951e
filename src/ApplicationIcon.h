#pragma once

#include <QIcon>

// The program's own icon (a speech balloon over a play mark) at every size
// it was rendered at, from the resources compiled into the program. Shells
// that take a window's icon from the window (X11) pick the size they need
// from it; the others find it in the icon theme by the desktop file name.
namespace ApplicationIcon {

QIcon icon();

} // namespace ApplicationIcon
