#include "TableScrollBar.h"

#include <QStyle>
#include <QStyleOptionSlider>

TableScrollBar::TableScrollBar(Qt::Orientation orientation, QWidget *parent)
    : QScrollBar(orientation, parent)
{
}

QRect TableScrollBar::handleRect() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
}

void TableScrollBar::sliderChange(SliderChange change)
{
    // The page step sizes the handle; the single step changes nothing drawn.
    const bool movesHandle = change != SliderOrientationChange;
    if (!movesHandle || !m_paintedHandle || canScroll() != m_paintedCanScroll || !isVisible()) {
        QScrollBar::sliderChange(change);
        return;
    }
    // The groove looks the same along its length: what changes is where
    // the handle lies and how long it is. The style draws the handle's edge
    // a pixel outside its rectangle.
    constexpr int edge = 2;
    update(m_paintedHandle->united(handleRect()).adjusted(-edge, -edge, edge, edge) & rect());
}

void TableScrollBar::paintEvent(QPaintEvent *event)
{
    QScrollBar::paintEvent(event);
    m_paintedHandle = handleRect();
    m_paintedCanScroll = canScroll();
}
