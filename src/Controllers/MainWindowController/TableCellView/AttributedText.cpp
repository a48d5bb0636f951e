/*
 * Holds a text with its look and leaves measuring and drawing to a LaidOutText built anew in each
 * call, so a changed text, attribute or highlight counts from the next call on.
 */
#include "AttributedText.h"

#include "Extensions/ColorHex.h"
#include "LaidOutText.h"

AttributedText::AttributedText(QString text, UIHelper::TextAttributes attributes)
    : text(std::move(text))
    , attributes(std::move(attributes))
{
}

void AttributedText::highlightOccurrences(const QString &query, const QColor &background)
{
    // An empty query would be found at every position with length 0, so the loop below would never
    // advance.
    if (query.isEmpty())
        return;
    qsizetype position = 0;
    while (position < text.size()) {
        const qsizetype found = text.indexOf(query, position, Qt::CaseInsensitive);
        if (found < 0)
            break;
        QTextLayout::FormatRange range;
        range.start = int(found);
        range.length = int(query.size());
        range.format.setBackground(background);
        highlights.append(range);
        // Continues behind the match: "aa" in "aaaa" gives ranges at 0 and 2, not at 1.
        position = found + query.size();
    }
}

qreal AttributedText::height(qreal width) const
{
    return LaidOutText(*this, width).height();
}

void AttributedText::draw(QPainter *painter, const QRectF &rect, const std::optional<QColor> &textColor) const
{
    LaidOutText(*this, rect.width()).draw(painter, rect, *this, textColor);
}

void AttributedText::drawOnOneLine(QPainter *painter, const QRectF &rect, const std::optional<QColor> &textColor) const
{
    LaidOutText(*this, rect.width(), LaidOutText::Lines::one).draw(painter, rect, *this, textColor);
}

QColor searchHighlightColor()
{
    return ColorHex::colorFromHex(UIHelper::isDarkMode() ? QStringLiteral("#8A6B00") : QStringLiteral("#FFE46B"));
}
