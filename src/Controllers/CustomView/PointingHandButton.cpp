/*
 * Takes both size hints from the layout when there is one, since QPushButton measures only its own
 * text and icon, not child widgets.
 */
#include "PointingHandButton.h"

#include <QLayout>

PointingHandButton::PointingHandButton(QWidget *parent)
    : QPushButton(parent)
{
    setFlat(true);
    setText(QString());
    setCursor(Qt::PointingHandCursor);
}

QSize PointingHandButton::sizeHint() const
{
    return layout() ? layout()->totalSizeHint() : QPushButton::sizeHint();
}

QSize PointingHandButton::minimumSizeHint() const
{
    return layout() ? layout()->totalMinimumSize() : QPushButton::minimumSizeHint();
}
