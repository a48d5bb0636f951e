/*
 * Lets a timer and the release of the left button race: whichever comes first picks the handler.
 * The timer empties m_timer when it fires, so the later release finds nothing pending, while an
 * early release cancels it.
 */
#include "LongPressButton.h"

#include "Infrastructures/Logger.h"

#include <QMouseEvent>

LongPressButton::LongPressButton(QWidget *parent)
    : QPushButton(parent)
{
    // A floating control over the table: clicking it leaves the keyboard
    // focus where it was.
    setFocusPolicy(Qt::NoFocus);
}

LongPressButton::~LongPressButton()
{
    LOG_DEBUG("deinit");
}

void LongPressButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // The base handler is not called, so the pressed look is set and cleared by hand.
    setDown(true);
    m_timer = m_scheduler->schedule(longPressSeconds, [this] { longPressTimerFired(); });
}

void LongPressButton::longPressTimerFired()
{
    setDown(false);
    // Emptied before the handler runs, so a release arriving during it cannot count as a click
    // too.
    m_timer = ScheduledWork();
    if (isEnabled() && m_onLongPressed)
        m_onLongPressed();
}

void LongPressButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    setDown(false);
    if (!m_timer.isPending())
        return; // the long press has fired already
    m_timer.cancel();
    if (isEnabled() && m_onPressed)
        m_onPressed();
}

void LongPressButton::enterEvent(QEnterEvent *event)
{
    QPushButton::enterEvent(event);
    if (m_onMouseEntered)
        m_onMouseEntered();
}

void LongPressButton::leaveEvent(QEvent *event)
{
    QPushButton::leaveEvent(event);
    if (m_onMouseExited)
        m_onMouseExited();
}
