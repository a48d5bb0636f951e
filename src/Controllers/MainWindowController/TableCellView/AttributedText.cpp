#include "AttributedText.h"

#include "Extensions/ColorHex.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace {

QTextOption wrappingOption(const QTextOption &paragraphStyle)
{
    QTextOption option = paragraphStyle;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

// A text layout breaks lines only at a line separator, never at a line feed;
// the separator takes the feed's place, so highlighted ranges stay where
// they were.
QString withLineSeparators(QString text)
{
    return text.replace(QLatin1Char('\n'), QChar::LineSeparator);
}

// Lines laid out at `width`; the total height is the sum of their heights.
qreal layOut(QTextLayout &layout, qreal width)
{
    layout.setCacheEnabled(true);
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLeadingIncluded(true);
        line.setLineWidth(std::max<qreal>(width, 1));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y;
}

QList<QTextLayout::FormatRange> withForeground(QList<QTextLayout::FormatRange> ranges, const QColor &color,
                                               int length)
{
    QTextLayout::FormatRange whole;
    whole.start = 0;
    whole.length = length;
    whole.format.setForeground(color);
    ranges.prepend(whole);
    return ranges;
}

} // namespace

AttributedText::AttributedText(QString text, UIHelper::TextAttributes attributes)
    : text(std::move(text))
    , attributes(std::move(attributes))
{
}

void AttributedText::highlightOccurrences(const QString &query, const QColor &background)
{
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
        position = found + query.size();
    }
}

qreal AttributedText::height(qreal width) const
{
    QTextLayout layout(withLineSeparators(text), attributes.font);
    layout.setTextOption(wrappingOption(attributes.paragraphStyle));
    return std::ceil(layOut(layout, width));
}

void AttributedText::draw(QPainter *painter, const QRectF &rect, const std::optional<QColor> &textColor) const
{
    QTextLayout layout(withLineSeparators(text), attributes.font);
    layout.setTextOption(wrappingOption(attributes.paragraphStyle));
    layOut(layout, rect.width());
    const QColor color = textColor.value_or(attributes.foregroundColor);
    painter->save();
    painter->setPen(color);
    painter->setClipRect(rect, Qt::IntersectClip);
    layout.draw(painter, rect.topLeft(), withForeground(highlights, color, int(text.size())));
    painter->restore();
}

void AttributedText::drawOnOneLine(QPainter *painter, const QRectF &rect, const std::optional<QColor> &textColor) const
{
    const QFontMetricsF metrics(attributes.font);
    QString shown = text;
    QList<QTextLayout::FormatRange> ranges = highlights;
    if (metrics.horizontalAdvance(text) > rect.width()) {
        shown = metrics.elidedText(text, Qt::ElideRight, rect.width());
        // Highlights past the cut are not drawn; the cut one ends at the ellipsis.
        const int kept = std::max<int>(0, int(shown.size()) - 1);
        QList<QTextLayout::FormatRange> visible;
        for (QTextLayout::FormatRange range : std::as_const(ranges)) {
            if (range.start >= kept)
                continue;
            range.length = std::min(range.length, kept - range.start);
            visible.append(range);
        }
        ranges = visible;
    }
    QTextLayout layout(shown, attributes.font);
    QTextOption option = attributes.paragraphStyle;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) {
        line.setLeadingIncluded(true);
        line.setPosition(QPointF(0, 0));
    }
    layout.endLayout();
    const qreal lineHeight = line.isValid() ? line.height() : metrics.height();
    const QPointF origin(rect.left(), rect.top() + (rect.height() - lineHeight) / 2);
    const QColor color = textColor.value_or(attributes.foregroundColor);
    painter->save();
    painter->setPen(color);
    painter->setClipRect(rect, Qt::IntersectClip);
    layout.draw(painter, origin, withForeground(ranges, color, int(shown.size())));
    painter->restore();
}

QColor searchHighlightColor()
{
    return ColorHex::colorFromHex(UIHelper::isDarkMode() ? QStringLiteral("#8A6B00") : QStringLiteral("#FFE46B"));
}
