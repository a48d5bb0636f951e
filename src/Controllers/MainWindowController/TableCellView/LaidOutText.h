#pragma once

#include "AttributedText.h"

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>
#include <QTextLayout>
#include <QTextOption>
#include <memory>
#include <optional>

class QPainter;

// An AttributedText laid out for one width, the way the comment cells show
// it: wrapped at the width and broken at its line feeds, or on one line cut
// off with an ellipsis at the end. The text is shaped once, here; measuring
// it and every drawing of it use the same lines. Colours and highlights are
// not part of the layout: they are given when it is drawn.
class LaidOutText
{
public:
    enum class Lines { wrapped, one };

    LaidOutText(const AttributedText &text, qreal width, Lines lines = Lines::wrapped);

    // Whether this is `text` laid out at `width` in `lines`: the same
    // characters, font and paragraph style.
    bool isLayoutOf(const AttributedText &text, qreal width, Lines lines = Lines::wrapped) const;

    // The height of the lines; a wrapped text's is rounded up to whole points.
    qreal height() const { return m_height; }

    // Draws `text`'s lines (the text this is the layout of), in its
    // foreground colour or `textColor` when given (a selected row), with its
    // highlights: a wrapped text from the top of `rect`, a one-line text
    // centred vertically in it; nothing outside `rect`.
    void draw(QPainter *painter, const QRectF &rect, const AttributedText &text,
              const std::optional<QColor> &textColor = {}) const;

private:
    Lines m_lines;
    QString m_text;
    QFont m_font;
    QTextOption m_paragraphStyle;
    qreal m_width;
    // What the one line shows: the text, or its start and an ellipsis.
    int m_shownLength;
    std::unique_ptr<QTextLayout> m_layout;
    qreal m_height = 0;
};
