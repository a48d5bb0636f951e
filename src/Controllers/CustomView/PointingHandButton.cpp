/*
 * Gives a push button its link-like look once, at construction.
 */
#include "PointingHandButton.h"

PointingHandButton::PointingHandButton(QWidget *parent)
    : QPushButton(parent)
{
    setFlat(true);
    setText(QString());
    setCursor(Qt::PointingHandCursor);
}
