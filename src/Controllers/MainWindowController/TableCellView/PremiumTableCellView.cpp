/*
 * Turns a premium kind into an asset picture and a label when the row is configured, then paints
 * them side by side. Both are replaced together on each configure, so nothing of the previous row
 * shows through, and clear is the same path with no premium.
 */
#include "PremiumTableCellView.h"

#include "Images.h"

#include <QPainter>

namespace {

constexpr int imageSide = 16;
constexpr int spacing = 4;

} // namespace

void PremiumTableCellView::configure(const std::optional<Premium> &premium)
{
    m_imageName = imageName(premium);
    m_image = m_imageName ? Images::image(*m_imageName) : QImage();
    m_label = premium ? PremiumInfo::label(*premium) : QString();
}

void PremiumTableCellView::clear()
{
    configure(std::nullopt);
}

std::optional<QString> PremiumTableCellView::imageName(const std::optional<Premium> &premium)
{
    if (!premium)
        return std::nullopt;
    // The switch has no default, so a compiler can warn when a new kind is left out; a value
    // outside the listed ones falls through to no picture.
    switch (*premium) {
    case Premium::ippan:
    case Premium::ippanTransparent: return QStringLiteral("PremiumIppan");
    case Premium::premium: return QStringLiteral("PremiumPremium");
    case Premium::system:
    case Premium::caster:
    case Premium::operator_:
    case Premium::bsp: return QStringLiteral("PremiumMisc");
    }
    return std::nullopt;
}

void PremiumTableCellView::paintContent(QPainter *painter, const QRect &rect, const QStyleOptionViewItem &option) const
{
    int left = rect.left() + spacing;
    if (!m_image.isNull()) {
        const QRect imageRect(left, rect.top() + (rect.height() - imageSide) / 2, imageSide, imageSide);
        m_scaledImages.draw(*painter, imageRect, m_image);
        left += imageSide + spacing;
    }
    if (m_label.isEmpty())
        return;
    // The font has to be set before the text is cut below, because painter->fontMetrics() measures
    // with the painter's current font.
    painter->setFont(labelFont(m_fontSize));
    painter->setPen(labelColor(option));
    // Without a picture the label moves left into its place. In a cell 100 wide starting at 0,
    // rect.right() is 99, so beside a picture the label starts at 24 and gets 99 - 24 - 4 = 71.
    const QRect textRect(left, rect.top(), std::max(0, rect.right() - left - spacing), rect.height());
    painter->drawText(textRect, int(Qt::AlignVCenter | Qt::AlignLeft) | Qt::TextSingleLine,
                      painter->fontMetrics().elidedText(m_label, Qt::ElideRight, textRect.width()));
}
