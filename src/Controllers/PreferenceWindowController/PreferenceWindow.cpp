/*
 * Turns the cancel key into a close and passes other keys on.
 */
#include "PreferenceWindow.h"

#include <QKeyEvent>

void PreferenceWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Cancel)) {
        close();
        return;
    }
    QMainWindow::keyPressEvent(event);
}
