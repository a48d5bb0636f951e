/*
 * Shows a user's icon through a per-address image source whose options supply a placeholder and
 * retries. configure picks the picture for the row about to be drawn and paintContent scales it
 * into a centred square; a picture that arrives later repaints the column.
 */
#include "IconTableCellView.h"

#include "CellImageSource.h"
#include "Controllers/CustomView/CircleImageView.h"
#include "Images.h"


namespace {

constexpr int iconInset = 2;

ImageLoadOptions iconLoadOptions()
{
    ImageLoadOptions options;
    options.placeholder = Images::image(QStringLiteral("DefaultUserImage"));
    options.retryCount = IconTableCellView::maximumRetryCount;
    options.retryInterval = std::chrono::seconds(1);
    return options;
}

} // namespace

IconTableCellView::IconTableCellView(QObject *parent)
    : TableCellView(parent)
    , m_images(new CellImageSource(iconLoadOptions(), [this] { repaintColumn(); }, this))
{
}

void IconTableCellView::setImageDownloader(ImageDownloader *downloader)
{
    m_images->setImageDownloader(downloader);
}

void IconTableCellView::configure(const IconType &iconType)
{
    // Clearing comes first because the early return below would otherwise leave the previous row's
    // icon in a row without one. A user without an address also ends up with no picture, not with
    // the placeholder.
    resetIcon();
    if (!iconType.isUser() || !iconType.url())
        return;
    m_image = m_images->image(*iconType.url());
}

void IconTableCellView::resetIcon()
{
    // Loads belong to addresses, not to this cell: the rows drawn before this
    // one keep theirs.
    m_image.reset();
}

void IconTableCellView::paintContent(QPainter *painter, const QRect &rect, const QStyleOptionViewItem &) const
{
    if (!m_image || m_image->isNull())
        return;
    // The square follows the shorter side: a 40 by 30 cell gives 30 - 4 = 26, placed 7 from the
    // left and 2 from the top. A cell smaller than the insets gives 0 instead of a negative side.
    const int side = std::max(0, std::min(rect.width(), rect.height()) - 2 * iconInset);
    const QRect target(rect.left() + (rect.width() - side) / 2, rect.top() + (rect.height() - side) / 2, side, side);
    m_scaledIcons.draw(*painter, target, *m_image, CircleImageView::cornerRadius(target.size()));
}
