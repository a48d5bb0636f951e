/*
 * Fixes the label's size to the width of TitleMarks::all() in its current font, at construction
 * and again whenever the font or style changes.
 */
#include "TabMarkSlot.h"

#include "TitleMarks.h"

#include <QEvent>

TabMarkSlot::TabMarkSlot(Qt::Alignment alignment, QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setAlignment(alignment | Qt::AlignVCenter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    reserveRoom();
}

void TabMarkSlot::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        reserveRoom();
}

void TabMarkSlot::reserveRoom()
{
    const QMargins margins = contentsMargins();
    // The margins are added because the label draws its text inside them; without them the full
    // set of marks would be cut off.
    m_room = QSize(fontMetrics().horizontalAdvance(TitleMarks::all()) + margins.left() + margins.right(),
                   fontMetrics().height() + margins.top() + margins.bottom());
    // A tab lays out the widgets beside its title at the size they have.
    setFixedSize(m_room);
    updateGeometry();
}
