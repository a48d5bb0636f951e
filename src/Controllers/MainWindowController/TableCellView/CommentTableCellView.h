#pragma once

#include "AttributedText.h"
#include "TableCellView.h"

#include <QImage>
#include <QUrl>
#include <optional>

class CellImageSource;
class ImageDownloader;

// The comment column: the comment wrapped to the column's width and, for a
// gift, the gift's picture before it.
class CommentTableCellView : public TableCellView
{
    Q_OBJECT
public:
    // Left and right inset of the text, and the room a gift's picture takes.
    static constexpr qreal textInset = 2;
    static constexpr qreal giftImageRoom = 40;
    static constexpr int giftImageSide = 32;
    static constexpr qreal giftImageCornerRadius = 4;

    explicit CommentTableCellView(QObject *parent = nullptr);

    void configure(const std::optional<AttributedText> &attributedComment, const std::optional<QUrl> &giftImageUrl);
    void setImageDownloader(ImageDownloader *downloader);

    // The width the comment wraps at in a column `columnWidth` wide.
    static qreal textWidth(qreal columnWidth, bool hasGiftImage);

    const AttributedText &commentText() const { return m_comment; }
    bool isGiftImageHidden() const { return !m_giftImageUrl; }
    const std::optional<QImage> &giftImage() const { return m_giftImage; }

protected:
    void paintContent(QPainter *painter, const QRect &rect, const QStyleOptionViewItem &option) const override;

private:
    CellImageSource *m_giftImages;
    AttributedText m_comment;
    std::optional<QUrl> m_giftImageUrl;
    std::optional<QImage> m_giftImage;
};
