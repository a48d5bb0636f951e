#pragma once

#include "Extensions/UIHelper.h"

#include <QColor>
#include <QList>
#include <QRectF>
#include <QString>
#include <QTextLayout>
#include <optional>

class QPainter;

// A text with its attributes and highlighted ranges, as the comment cells
// draw it. Measuring and drawing lay the text out the same way, so a row
// measured for a width is exactly as high as its text drawn at that width.
struct AttributedText {
    QString text;
    UIHelper::TextAttributes attributes;
    // Background colours over ranges of the text (search matches).
    QList<QTextLayout::FormatRange> highlights;

    AttributedText() = default;
    AttributedText(QString text, UIHelper::TextAttributes attributes);

    // Every occurrence of `query`, ignoring case, gets `background`; the
    // search goes on after each occurrence, so they never overlap.
    void highlightOccurrences(const QString &query, const QColor &background);

    // The height of the text, broken at its line feeds and wrapped at `width`.
    qreal height(qreal width) const;
    // Draws the text broken and wrapped as height() measures it, in `rect`
    // from its top; `textColor` replaces the foreground colour when given (a
    // selected row).
    void draw(QPainter *painter, const QRectF &rect, const std::optional<QColor> &textColor = {}) const;
    // Draws the text on one line, cut off with an ellipsis at the end when it
    // does not fit, centred vertically in `rect`.
    void drawOnOneLine(QPainter *painter, const QRectF &rect, const std::optional<QColor> &textColor = {}) const;
};

// The background of search matches for the appearance now.
QColor searchHighlightColor();
