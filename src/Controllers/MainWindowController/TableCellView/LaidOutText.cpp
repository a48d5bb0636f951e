#include "LaidOutText.h"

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

QTextOption oneLineOption(const QTextOption &paragraphStyle)
{
    QTextOption option = paragraphStyle;
    option.setWrapMode(QTextOption::NoWrap);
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
qreal layOutWrapped(QTextLayout &layout, qreal width)
{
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

qreal layOutOneLine(QTextLayout &layout, const QFont &font)
{
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) {
        line.setLeadingIncluded(true);
        line.setPosition(QPointF(0, 0));
    }
    layout.endLayout();
    return line.isValid() ? line.height() : QFontMetricsF(font).height();
}

bool sameParagraphStyle(const QTextOption &a, const QTextOption &b)
{
    return a.alignment() == b.alignment() && a.wrapMode() == b.wrapMode() && a.flags() == b.flags()
        && a.textDirection() == b.textDirection() && a.tabStopDistance() == b.tabStopDistance();
}

// The highlights that lie on the shown part of a text cut off after
// `shownLength` characters, the ellipsis being the last of them: those past
// the cut are not drawn, the cut one ends at the ellipsis.
QList<QTextLayout::FormatRange> shownHighlights(const QList<QTextLayout::FormatRange> &highlights, int textLength,
                                                int shownLength)
{
    if (shownLength >= textLength)
        return highlights;
    const int kept = std::max(0, shownLength - 1);
    QList<QTextLayout::FormatRange> visible;
    for (QTextLayout::FormatRange range : highlights) {
        if (range.start >= kept)
            continue;
        range.length = std::min(range.length, kept - range.start);
        visible.append(range);
    }
    return visible;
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

LaidOutText::LaidOutText(const AttributedText &text, qreal width, Lines lines)
    : m_lines(lines)
    , m_text(text.text)
    , m_font(text.attributes.font)
    , m_paragraphStyle(text.attributes.paragraphStyle)
    , m_width(width)
    , m_shownLength(int(text.text.size()))
{
    if (lines == Lines::wrapped) {
        m_layout = std::make_unique<QTextLayout>(withLineSeparators(m_text), m_font);
        m_layout->setTextOption(wrappingOption(m_paragraphStyle));
        m_layout->setCacheEnabled(true);
        m_height = std::ceil(layOutWrapped(*m_layout, width));
        return;
    }
    const QFontMetricsF metrics(m_font);
    QString shown = m_text;
    if (metrics.horizontalAdvance(m_text) > width) {
        shown = metrics.elidedText(m_text, Qt::ElideRight, width);
        m_shownLength = int(shown.size());
    }
    m_layout = std::make_unique<QTextLayout>(shown, m_font);
    m_layout->setTextOption(oneLineOption(m_paragraphStyle));
    m_layout->setCacheEnabled(true);
    m_height = layOutOneLine(*m_layout, m_font);
}

bool LaidOutText::isLayoutOf(const AttributedText &text, qreal width, Lines lines) const
{
    return lines == m_lines && width == m_width && text.text == m_text && text.attributes.font == m_font
        && sameParagraphStyle(text.attributes.paragraphStyle, m_paragraphStyle);
}

void LaidOutText::draw(QPainter *painter, const QRectF &rect, const AttributedText &text,
                       const std::optional<QColor> &textColor) const
{
    const QColor color = textColor.value_or(text.attributes.foregroundColor);
    const QPointF origin = m_lines == Lines::wrapped
        ? rect.topLeft()
        : QPointF(rect.left(), rect.top() + (rect.height() - m_height) / 2);
    const QList<QTextLayout::FormatRange> highlights =
        shownHighlights(text.highlights, int(m_text.size()), m_shownLength);
    painter->save();
    painter->setPen(color);
    painter->setClipRect(rect, Qt::IntersectClip);
    // Without highlights the pen gives the colour: ranges make the layout
    // draw its lines once per range, clipped to paths.
    if (highlights.isEmpty())
        m_layout->draw(painter, origin);
    else
        m_layout->draw(painter, origin, withForeground(highlights, color, m_shownLength));
    painter->restore();
}
