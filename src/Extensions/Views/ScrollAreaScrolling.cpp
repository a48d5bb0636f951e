/*
 * Reads a scroll area's position from its scroll bars and viewport, and moves it by a page or to
 * either end. The functions derive a target y from scrollGeometry and hand it to
 * scrollVisibleRectTo, which turns it back into a scroll bar value; an item view's bottom is left
 * to the view itself.
 */
#include "ScrollAreaScrolling.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

ScrollGeometry scrollGeometry(const QAbstractScrollArea *area)
{
    const QScrollBar *vertical = area->verticalScrollBar();
    const QScrollBar *horizontal = area->horizontalScrollBar();
    const QWidget *viewport = area->viewport();
    const double topInset = std::max(0, viewport->geometry().top() - area->contentsRect().top());
    const double scrolled = vertical->value() - vertical->minimum();
    const double viewportHeight = viewport->height();

    ScrollGeometry geometry;
    geometry.topInset = topInset;
    // The bar's maximum stops one viewport short of the end: a range of 0 to 700 with a viewport
    // 300 high makes a document of 1000.
    geometry.documentHeight = double(vertical->maximum() - vertical->minimum()) + viewportHeight;
    geometry.visibleRect = QRectF(horizontal->value() - horizontal->minimum(), scrolled - topInset,
                                  viewport->width(), viewportHeight + topInset);
    return geometry;
}

void scrollVisibleRectTo(QAbstractScrollArea *area, double y)
{
    QScrollBar *vertical = area->verticalScrollBar();
    const double value = y + scrollGeometry(area).topInset + vertical->minimum();
    vertical->setValue(int(std::lround(value)));
}

void scrollUpPage(QAbstractScrollArea *area)
{
    const ScrollGeometry geometry = scrollGeometry(area);
    const QRectF &visible = geometry.visibleRect;
    // The visible height includes the inset, so the inset is added back to move by exactly one
    // viewport. With an inset of 20, a viewport of 300 and the bar at 500, y is 480 - 320 + 20 =
    // 180, which is bar value 200.
    const double y = visible.top() - visible.height() + geometry.topInset;
    scrollVisibleRectTo(area, std::max(y, -geometry.topInset));
}

void scrollDownPage(QAbstractScrollArea *area)
{
    const ScrollGeometry geometry = scrollGeometry(area);
    const QRectF &visible = geometry.visibleRect;
    // With the same numbers and a document of 1000, 780 is cut to 680, which is bar value 700, the
    // maximum.
    const double y = std::min(visible.top() + visible.height() - geometry.topInset,
                              geometry.documentHeight - visible.height());
    scrollVisibleRectTo(area, y);
}

void scrollToBottom(QAbstractScrollArea *area)
{
    // An item view lays out inserted rows lazily; its own scrollToBottom runs
    // that pending layout first, where the scroll bar alone would still end
    // at the old last row.
    if (auto *itemView = qobject_cast<QAbstractItemView *>(area)) {
        itemView->scrollToBottom();
        return;
    }
    const ScrollGeometry geometry = scrollGeometry(area);
    scrollVisibleRectTo(area, geometry.documentHeight - geometry.visibleRect.height());
}

void scrollToTop(QAbstractScrollArea *area)
{
    scrollVisibleRectTo(area, -scrollGeometry(area).topInset);
}
