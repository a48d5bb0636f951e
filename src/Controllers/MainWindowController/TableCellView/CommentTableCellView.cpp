/*
 * Draws one comment row at a time from state that configure replaces for each row: the text, its
 * cache key, and the gift's address and picture. configure must run before paintContent, since a
 * single object serves the whole column. paintContent places the picture, takes the wrapped lines
 * from the shared layout cache or builds them on the spot, and draws them. A gift picture that
 * arrives later triggers a repaint of the column, which brings the row through configure again.
 */
#include "CommentTableCellView.h"

#include "CellImageSource.h"
#include "Controllers/CustomView/ImageView.h"
#include "TextLayoutCache.h"

#include <QPainter>

CommentTableCellView::CommentTableCellView(QObject *parent)
    : TableCellView(parent)
    , m_giftImages(new CellImageSource(ImageLoadOptions(), [this] { repaintColumn(); }, this))
{
}

void CommentTableCellView::setImageDownloader(ImageDownloader *downloader)
{
    m_giftImages->setImageDownloader(downloader);
}

void CommentTableCellView::configure(const std::optional<AttributedText> &attributedComment,
                                     const std::optional<QUrl> &giftImageUrl, std::optional<int64_t> layoutKey)
{
    m_comment = attributedComment.value_or(AttributedText(QStringLiteral("-"), UIHelper::TextAttributes{}));
    m_layoutKey = attributedComment ? layoutKey : std::nullopt;
    m_giftImage.reset();
    m_giftImageUrl = giftImageUrl;
    if (giftImageUrl)
        m_giftImage = m_giftImages->image(*giftImageUrl);
}

// A column 200 wide leaves 196 for plain text and 156 beside a gift. Whatever measures row heights
// has to use this same width, or the lines drawn will not fit the height reserved.
qreal CommentTableCellView::textWidth(qreal columnWidth, bool hasGiftImage)
{
    return columnWidth - textInset - textInset - (hasGiftImage ? giftImageRoom : 0);
}

void CommentTableCellView::paintContent(QPainter *painter, const QRect &rect, const QStyleOptionViewItem &option) const
{
    // The address decides, not the picture: the room stays reserved while the picture loads, so
    // the text does not rewrap when it arrives.
    const bool hasGift = bool(m_giftImageUrl);
    qreal textLeft = rect.left() + textInset;
    if (hasGift) {
        const QRectF imageRect(rect.left() + textInset, rect.top() + (rect.height() - giftImageSide) / 2.0,
                               giftImageSide, giftImageSide);
        if (m_giftImage && !m_giftImage->isNull())
            ImageView::paintImage(*painter, imageRect, *m_giftImage, giftImageCornerRadius);
        textLeft += giftImageRoom;
    }
    const qreal width = textWidth(rect.width(), hasGift);
    const std::shared_ptr<const LaidOutText> laidOut = m_layoutCache && m_layoutKey
        ? m_layoutCache->laidOut(*m_layoutKey, m_comment, width)
        : std::make_shared<const LaidOutText>(m_comment, width);
    const qreal height = laidOut->height();
    // A row made taller than its text (a gift, an icon) centres the text.
    const qreal top = rect.top() + std::max<qreal>(0, (rect.height() - height) / 2);
    // The selection's colour wins, then the comment's own; the palette's text colour fills in only
    // when neither exists. A colour left empty here makes draw use the comment's own.
    std::optional<QColor> color = selectedTextColor(option);
    if (!color && !m_comment.attributes.foregroundColor.isValid())
        color = option.palette.color(QPalette::Text);
    // QRect::bottom() is the last row of pixels inside the cell, hence the + 1. Text taller than
    // the cell starts at its top and is clipped at its lower edge.
    laidOut->draw(painter, QRectF(textLeft, top, width, std::min<qreal>(height, rect.bottom() + 1 - top)), m_comment,
                  color);
}
