#include "ApplicationIcon.h"
#include "Screenshot.h"

#include <QPainter>
#include <QPixmap>
#include <gtest/gtest.h>

namespace {

const QList<int> renderedSizes = {16, 24, 32, 48, 64, 128, 256, 512};

// Share of the pixels that are (nearly) opaque: an icon is drawn, not blank.
double opaqueShare(const QImage &image)
{
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            opaque += qAlpha(image.pixel(x, y)) > 200 ? 1 : 0;
    }
    return double(opaque) / (image.width() * image.height());
}

TEST(ApplicationIconTest, HoldsEveryRenderedSizeDrawnAtThatSize)
{
    const QIcon icon = ApplicationIcon::icon();
    QList<int> sizes;
    for (const QSize &size : icon.availableSizes()) {
        EXPECT_EQ(size.width(), size.height());
        sizes.append(size.width());
    }
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, renderedSizes);
    for (const int size : renderedSizes) {
        const QImage image = icon.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(image.size(), QSize(size, size));
        EXPECT_GT(opaqueShare(image), 0.4) << size << " px";
        EXPECT_LT(opaqueShare(image), 0.95) << size << " px: the corners are transparent";
    }
}

// The 16 px size has a drawing of its own on the pixel grid: its edges are
// hard, where the large drawing scaled down would be mostly blended pixels.
TEST(ApplicationIconTest, TheSmallestSizeIsDrawnOnThePixelGrid)
{
    const QImage small = ApplicationIcon::icon().pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32);
    int halfTransparent = 0;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const int alpha = qAlpha(small.pixel(x, y));
            halfTransparent += alpha > 30 && alpha < 225 ? 1 : 0;
        }
    }
    EXPECT_LT(halfTransparent, 16);
}

// The picture to judge the icon by: 16, 48 and 256 px on a light and on a
// dark panel, the small ones also magnified pixel for pixel.
TEST(ApplicationIconTest, ShotAtSixteenFortyEightAndTwoHundredFiftySix)
{
    const QIcon icon = ApplicationIcon::icon();
    const int margin = 16;
    const QList<std::pair<int, int>> shown = {{16, 1}, {48, 1}, {256, 1}, {16, 8}, {48, 4}};
    int width = margin;
    for (const auto &[size, zoom] : shown)
        width += size * zoom + margin;
    const int rowHeight = 256 + 2 * margin;
    QImage sheet(width, 2 * rowHeight, QImage::Format_RGB32);
    QPainter painter(&sheet);
    const QList<QColor> panels = {QColor(0xF2, 0xF2, 0xF2), QColor(0x30, 0x30, 0x30)};
    for (int row = 0; row < panels.size(); ++row) {
        painter.fillRect(0, row * rowHeight, width, rowHeight, panels[row]);
        int x = margin;
        for (const auto &[size, zoom] : shown) {
            const QImage image = icon.pixmap(QSize(size, size)).toImage();
            const QRect target(x, row * rowHeight + margin + (256 - size * zoom) / 2, size * zoom, size * zoom);
            painter.drawImage(target, image.scaled(target.size(), Qt::KeepAspectRatio, Qt::FastTransformation));
            x += size * zoom + margin;
        }
    }
    painter.end();
    EXPECT_FALSE(saveScreenshot(sheet, QStringLiteral("application-icon")).isEmpty());
}

} // namespace
