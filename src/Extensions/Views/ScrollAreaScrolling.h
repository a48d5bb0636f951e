#pragma once

#include <QRectF>

class QAbstractScrollArea;

// Where a scroll area stands, in the coordinates its scrolling rules are
// written in. The document starts at y = 0; the top inset is the band above
// the viewport that the area keeps for itself (a table's column header), and
// the visible rectangle covers it: at the very top its y is -topInset, and
// its height is the viewport's plus the inset. Read from the vertical scroll
// bar and the viewport, so the area must scroll per pixel for the numbers to
// be points (ClickTableView does).
struct ScrollGeometry {
    double documentHeight = 0;
    QRectF visibleRect;
    double topInset = 0;
};

ScrollGeometry scrollGeometry(const QAbstractScrollArea *area);

// Scrolls so that the visible rectangle's y becomes `y` (clamped by the
// scroll bar's range); the horizontal position stays.
void scrollVisibleRectTo(QAbstractScrollArea *area, double y);

// One viewport up, never above the top of the document.
void scrollUpPage(QAbstractScrollArea *area);
// One viewport down, never beyond the end of the document.
void scrollDownPage(QAbstractScrollArea *area);
// The end of the document at the bottom of the viewport. An item view first
// lays out rows added since its last layout, so rows inserted just before
// are reached too.
void scrollToBottom(QAbstractScrollArea *area);
// The start of the document at the top of the viewport.
void scrollToTop(QAbstractScrollArea *area);
