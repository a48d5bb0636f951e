#pragma once

#include "AttributedText.h"
#include "TableCellView.h"

#include <QImage>
#include <QUrl>
#include <cstdint>
#include <optional>

class CellImageSource;
class ImageDownloader;
class TextLayoutCache;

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

    // `layoutKey` names the row's text in the layout cache, when there is one.
    void configure(const std::optional<AttributedText> &attributedComment, const std::optional<QUrl> &giftImageUrl,
                   std::optional<int64_t> layoutKey = std::nullopt);
    void setImageDownloader(ImageDownloader *downloader);
    // Where the texts are kept laid out (shared with what measures the rows'
    // heights); without one each drawing lays its text out.
    void setLayoutCache(TextLayoutCache *cache) { m_layoutCache = cache; }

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
    std::optional<int64_t> m_layoutKey;
    TextLayoutCache *m_layoutCache = nullptr;
    std::optional<QUrl> m_giftImageUrl;
    std::optional<QImage> m_giftImage;
};
