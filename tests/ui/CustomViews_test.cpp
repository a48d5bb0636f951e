/*
 * Checks small custom views and their helpers through what they draw and the state they report.
 * The drawing helpers render a widget over white, or a picture over a cell colour, into an image
 * whose pixels are then compared. Flashes run on times handed in or on a manual scheduler, so no
 * test waits for a fade. Where an effect comes only with a later turn of the event loop, as with
 * the deferred border and the palette change, the test waits for it before checking.
 */
#include "Controllers/CustomView/AppearanceMonitorView.h"
#include "Controllers/CustomView/CircleImageView.h"
#include "Controllers/CustomView/LiveThumbnailImageView.h"
#include "Controllers/CustomView/ScaledPictures.h"
#include "EventLoopWait.h"
#include "Extensions/Views/BackgroundFlash.h"
#include "Extensions/Views/ViewLayer.h"
#include "LogCapture.h"
#include "ManualScheduler.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <QTest>
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace {

QImage filledImage(int width, int height, const QColor &color)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

// The widget drawn over white, without a window background of its own.
QImage renderOverWhite(QWidget *widget)
{
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    // Passing only DrawChildren leaves out the window background that render would draw by
    // default, so whatever the widget does not cover stays white.
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Halves are cut to whole numbers: a widget of 60 by 30 is read at (30, 15), far from rounded
// corners and borders.
QColor centerPixel(QWidget *widget)
{
    const QImage image = renderOverWhite(widget);
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

TEST(CircleImageViewTest, RoundsWithHalfItsSmallerSideAfterEveryResize)
{
    QWidget window;
    // The window owns the view as its parent and deletes it; the reference is only for
    // convenience.
    auto &view = *new CircleImageView(&window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    struct Case {
        QSize size;
        qreal radius;
    };
    // Landscape, portrait and square, so the radius must follow the smaller side whichever it is:
    // 40 by 30 gives 15, 20 by 50 gives 10.
    for (const Case &c : {Case{{40, 30}, 15}, Case{{20, 50}, 10}, Case{{64, 64}, 32}}) {
        SCOPED_TRACE(c.size.width());
        view.resize(c.size);
        // Looked up after each resize, on the same view, so a radius left over from the size
        // before would fail.
        const ViewLayer *layer = ViewLayer::of(&view);
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(layer->cornerRadius(), c.radius);
        EXPECT_TRUE(layer->masksToBounds());
    }

    // The corners are cut from the picture itself.
    view.resize(40, 40);
    view.setImage(filledImage(40, 40, Qt::red));
    const QImage shot = renderOverWhite(&view);
    EXPECT_EQ(shot.pixelColor(20, 20), QColor(Qt::red));
    // With a side of 40 the radius is 20. The middle of this pixel lies 18.5 from the centre in
    // both directions, about 26 away, and so outside the circle.
    EXPECT_EQ(shot.pixelColor(1, 1), QColor(Qt::white));
}

// A picture with detail to lose when scaled down: rings of two colours.
QImage ringsPicture(int side)
{
    QImage picture(side, side, QImage::Format_ARGB32_Premultiplied);
    // What lies outside the largest circle stays transparent, so the cell's background must show
    // through there.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int ring = side / 2; ring > 0; ring -= 6) {
        painter.setBrush(ring % 12 == 0 ? QColor(40, 90, 200) : QColor(230, 120, 30));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QPointF(side / 2.0, side / 2.0), ring, ring);
    }
    return picture;
}

// A cell's background with `draw` painting a picture into `bounds` over it.
QImage overBackground(const std::function<void(QPainter &)> &draw)
{
    // The bounds the tests pass must lie within these 64 by 48 pixels, or part of the picture
    // would be cut off and escape the comparison.
    QImage canvas(64, 48, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(QColor(255, 240, 192));
    QPainter painter(&canvas);
    draw(painter);
    return canvas;
}

// Looks at red, green and blue apart and returns the worst single step, so one wrong pixel is not
// averaged away. Alpha is not compared. The size comes from the first image, and the second must
// be at least as large.
int largestChannelDifference(const QImage &a, const QImage &b)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q))});
        }
    }
    return largest;
}

TEST(ScaledPicturesTest, DrawsAsTheImageViewDrawsAndScalesEachPictureOncePerSize)
{
    const QImage picture = ringsPicture(150);
    struct Case {
        QRect bounds;
        qreal cornerRadius;
    };
    ScaledPictures kept;
    for (const Case &c : {Case{QRect(20, 12, 24, 24), 12}, Case{QRect(3, 5, 16, 16), 0}, Case{QRect(8, 2, 40, 30), 6}}) {
        SCOPED_TRACE(c.bounds.width());
        // The reference: the same picture painted straight into the same bounds, with nothing
        // kept.
        const QImage direct = overBackground([&](QPainter &painter) {
            ImageView::paintImage(painter, c.bounds, picture, c.cornerRadius);
        });
        // The first drawing has to scale the picture, the second can use the kept one; both must
        // look like the reference.
        for (int drawing = 0; drawing < 2; ++drawing) {
            const QImage fromKept = overBackground([&](QPainter &painter) {
                kept.draw(painter, c.bounds, picture, c.cornerRadius);
            });
            // Blending a kept picture rounds once more than drawing it at once.
            EXPECT_LE(largestChannelDifference(fromKept, direct), 1);
        }
    }
    // Six drawings in three sizes. A count of six would mean that the second drawing did not find
    // the first one's picture.
    EXPECT_EQ(kept.count(), 3) << "one picture per size, drawn twice each";

    // Bounded: a cache for one picture keeps only the last.
    ScaledPictures small(24 * 24 * 4);
    // The limit, 24 * 24 * 4 = 2304, is what one picture of this size takes at four bytes a pixel.
    // The second picture has the same size but another source, so it needs the room of the first.
    overBackground([&](QPainter &painter) {
        small.draw(painter, QRect(0, 0, 24, 24), picture);
        small.draw(painter, QRect(0, 0, 24, 24), ringsPicture(96));
    });
    EXPECT_EQ(small.count(), 1);
    // Larger than the whole cache: drawn all the same.
    ScaledPictures tiny(16);
    // 32 by 32 pixels cannot fit a limit of 16, yet the caller must still get its picture.
    const QImage drawn = overBackground([&](QPainter &painter) { tiny.draw(painter, QRect(4, 4, 32, 32), picture); });
    EXPECT_LE(largestChannelDifference(drawn, overBackground([&](QPainter &painter) {
                  ImageView::paintImage(painter, QRect(4, 4, 32, 32), picture);
              })),
              1);
    // Nothing is kept, so an oversized picture does not push the cache past its limit.
    EXPECT_EQ(tiny.count(), 0);
}

TEST(LiveThumbnailImageViewTest, KeepsItsHeightAndTakesItsWidthFromThePicture)
{
    struct Case {
        const char *name;
        QSize image; // empty: no picture
        float height;
        QSize expected;
    };
    // The width is the height times the picture's aspect ratio: 90 * 400 / 300 = 120, and 80 * 300
    // / 400 = 60. Without a picture the width equals the height.
    const Case cases[] = {
        {"400 x 300 at 90", {400, 300}, 90, {120, 90}},
        {"no picture: square", {}, 90, {90, 90}},
        {"portrait", {300, 400}, 80, {60, 80}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LiveThumbnailImageView view;
        view.setThumbnailHeight(c.height);
        if (!c.image.isEmpty())
            view.setImage(filledImage(c.image.width(), c.image.height(), Qt::blue));
        EXPECT_EQ(view.size(), c.expected);
        // Equal minimum and maximum sizes fix the widget's size, so a layout has no range to
        // choose from.
        EXPECT_EQ(view.minimumSize(), view.maximumSize()) << "layouts cannot stretch it";
    }

    // The height can change after the picture, and the picture after the height.
    LiveThumbnailImageView view;
    view.setImage(filledImage(400, 300, Qt::blue));
    view.setThumbnailHeight(60);
    // 60 * 400 / 300 = 80: the width is worked out again from the picture already set.
    EXPECT_EQ(view.size(), QSize(80, 60));
    view.setImage(QImage());
    // Taking the picture away must not leave its width behind; the view is square again at its
    // present height.
    EXPECT_EQ(view.size(), QSize(60, 60));
}

TEST(BackgroundFlashTest, FadesFromItsColourAndEndsOnTheOwnBackground)
{
    const QColor flashColor(0xE5, 0x44, 0x4F);
    const QColor own(Qt::darkGreen);
    // Starts at 10.0 and lasts 1.5, so it is over at 11.5.
    const BackgroundFlash flash(flashColor, 10.0, 1.5);
    struct Case {
        double now;
        int alpha; // of the shown background
        bool own;
    };
    // Alpha falls evenly with time: at 10.75 half of 1.5 has passed and 255 / 2 rounds to 128; at
    // 11.49 a hundredth is left, 255 * 0.01 / 1.5, about 2. The end itself already belongs to the
    // own background.
    const Case cases[] = {
        {10.0, 255, false}, {10.75, 128, false}, {11.49, 2, false}, {11.5, 255, true}, {20.0, 255, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.now);
        const QColor shown = flash.backgroundAt(c.now, own);
        if (c.own) {
            EXPECT_EQ(shown, own);
        } else {
            // rgb() leaves the alpha out, so this holds the hue fixed during the fade, while the
            // next line checks the alpha with room for rounding.
            EXPECT_EQ(shown.rgb(), flashColor.rgb());
            EXPECT_NEAR(shown.alpha(), c.alpha, 1);
        }
    }
    EXPECT_FALSE(BackgroundFlash(flashColor, 10.0, 0).isRunning(10.0)) << "no duration, no flash";
    // Comparisons with NaN are false, so a check of the duration written the wrong way round would
    // let this flash run.
    EXPECT_FALSE(BackgroundFlash(flashColor, 10.0, std::nan("")).isRunning(10.0));
}

TEST(FlashBackgroundTest, AWidgetFlashEndsOnTheWidgetsOwnColour)
{
    auto scheduler = std::make_shared<ManualScheduler>();
    QWidget view;
    view.resize(60, 30);
    ViewLayer *layer = ViewLayer::ensure(&view);
    // Set before the first flash, so its frames come from the manual scheduler and time moves only
    // when the test advances it.
    layer->setScheduler(scheduler);
    const QColor own(0x33, 0x66, 0x99);
    layer->setBackgroundColor(own);
    const QColor flashColor(0xFF, 0xBD, 0x2F);

    flashBackground(&view, flashColor, 1.5);
    EXPECT_EQ(centerPixel(&view), flashColor) << "the flash covers the own background";
    scheduler->advance(0.75);
    const QColor halfway = centerPixel(&view);
    // Half of 1.5 has passed. Green is 0xBD, 189, so half over white gives (189 + 255) / 2 = 222.
    // The own colour's green, 0x66, must not be mixed in yet.
    EXPECT_NEAR(halfway.green(), (0xBD + 255) / 2, 2) << "half faded over the white beneath";
    // 0.75 and 0.8 make 1.55, just past the end.
    scheduler->advance(0.8);
    EXPECT_EQ(centerPixel(&view), own);
    EXPECT_FALSE(layer->flash().has_value());
    // A frame still waiting here would mean that the widget goes on asking for repaints with
    // nothing left to fade.
    EXPECT_EQ(scheduler->pendingCount(), 0) << "no frames once it has faded";

    // A second flash while one runs starts over.
    flashBackground(&view, flashColor, 1.5);
    scheduler->advance(1.0);
    flashBackground(&view, flashColor, 1.5);
    scheduler->advance(1.0);
    // Two seconds after the first flash began, which alone would have ended at 1.5. The second
    // began at 1.0 and runs until 2.5, so it is still there.
    EXPECT_TRUE(layer->flash().has_value());
    // Now at 2.6, past the second flash's end.
    scheduler->advance(0.6);
    EXPECT_EQ(centerPixel(&view), own);
}

TEST(ViewHelpersTest, CornerRadiusAndThinBorderGoWhereTheViewHasALayer)
{
    QWidget plain;
    addThinBorder(&plain);
    QWidget rounded;
    setCornerRadius(&rounded, 4);
    // Unlike the plain widget, this view has a layer of its own, so the border has somewhere to
    // go.
    LiveThumbnailImageView thumbnail;
    addThinBorder(&thumbnail);

    ASSERT_NE(ViewLayer::of(&rounded), nullptr) << "a corner radius makes the view layer-backed";
    EXPECT_EQ(ViewLayer::of(&rounded)->cornerRadius(), 4);
    EXPECT_TRUE(ViewLayer::of(&rounded)->masksToBounds());

    const ViewLayer *thumbnailLayer = ViewLayer::of(&thumbnail);
    ASSERT_NE(thumbnailLayer, nullptr);
    EXPECT_EQ(thumbnailLayer->borderWidth(), 0) << "the border comes on the next turn of the loop";
    // An assertion, because the checks after it mean nothing until the deferred border has
    // arrived.
    ASSERT_TRUE(waitUntil([&] { return thumbnailLayer->borderWidth() > 0; }));
    EXPECT_EQ(thumbnailLayer->borderWidth(), 0.5);
    EXPECT_EQ(thumbnailLayer->borderColor(), QColor(Qt::black));
    EXPECT_TRUE(thumbnailLayer->masksToBounds());
    // Checked last, when the event loop has turned and a border deferred for the plain widget
    // would have had its chance to create a layer.
    EXPECT_EQ(ViewLayer::of(&plain), nullptr) << "a view without a layer is not given one";
}

TEST(AppearanceMonitorViewTest, LogsItsMonitoringAndReportsOneChangeOnce)
{
    // Starts capturing before the monitor exists, so the line logged when it gets its parent is
    // not missed.
    LogCapture log;
    QWidget parent;
    auto *monitor = new AppearanceMonitorView;
    int changes = 0;
    monitor->setOnAppearanceChanged([&] { ++changes; });
    // Getting a parent is what starts the monitoring; the callback is already in place by then.
    monitor->setParent(&parent);
    EXPECT_TRUE(log.contains(Logger::Level::debug, QStringLiteral("[AppearanceMonitorView] Monitoring started.")));

    // The palette belongs to the whole application, so the original is kept to be put back for
    // later tests.
    const QPalette original = QApplication::palette();
    QPalette dark = original;
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::WindowText, QColor(0xEE, 0xEE, 0xEE));
    QApplication::setPalette(dark);
    ASSERT_TRUE(waitUntil([&] { return changes > 0; }));
    // Delivers what is still queued, so a second report of the same change would be counted before
    // the next check.
    QCoreApplication::processEvents();
    EXPECT_EQ(changes, 1);
    // Putting the palette back is itself a change and must be reported as the second one.
    QApplication::setPalette(original);
    ASSERT_TRUE(waitUntil([&] { return changes > 1; }));

    // Without a parent the monitoring stops, and nobody else deletes the monitor, so the test does
    // so below.
    monitor->setParent(nullptr);
    EXPECT_TRUE(log.contains(Logger::Level::debug, QStringLiteral("[AppearanceMonitorView] Monitoring stopped.")));
    delete monitor;
}

} // namespace
