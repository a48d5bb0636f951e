// Mouse input travels the windowing system's way, so enter, leave and hover
// events come from the pointer's real movements.
#define QTEST_QPA_MOUSE_HANDLING

#include "Controllers/CustomView/ButtonScrollView.h"
#include "Controllers/CustomView/ClickTableView.h"
#include "Controllers/CustomView/LongPressButton.h"
#include "Extensions/Views/ScrollAreaScrolling.h"
#include "LogCapture.h"
#include "ManualScheduler.h"
#include "Screenshot.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <functional>
#include <memory>

namespace {

// A fixed height makes positions predictable: 200 rows give a document of 200 * 20 = 4000.
constexpr int rowHeight = 20;

// A window with a comment-like table inside a ButtonScrollView set up as the
// windows do, with a margin around it so the pointer can leave the view.
class ScrollViewWindow
{
public:
    explicit ScrollViewWindow(int rowCount)
    {
        auto *layout = new QVBoxLayout(&window);
        // The margin of 40 is the area outside the view that the pointer can move to; the point
        // (10, 10) used below lies in it.
        layout->setContentsMargins(40, 40, 40, 40);
        scrollView = new ButtonScrollView;
        layout->addWidget(scrollView);
        // Hiding the buttons and the long presses then run on the manual clock, so tests move time
        // instead of waiting.
        scrollView->setScheduler(scheduler);

        model.setColumnCount(2);
        model.setHorizontalHeaderLabels({QStringLiteral("No"), QStringLiteral("Comment")});
        for (int row = 0; row < rowCount; ++row) {
            model.appendRow({new QStandardItem(QString::number(row + 1)),
                             new QStandardItem(QStringLiteral("Comment number %1").arg(row + 1))});
        }
        table = new ClickTableView;
        table->setModel(&model);
        table->verticalHeader()->hide();
        // Fixed rows keep the content from changing the height, so the document height is exactly
        // the row count times rowHeight.
        table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        table->verticalHeader()->setDefaultSectionSize(rowHeight);
        table->horizontalHeader()->setStretchLastSection(true);
        scrollView->setScrollArea(table);

        // The buttons are given their size, brought in line with the scroll position and hidden.
        // Observation comes last, and from then on scrolling alone keeps their enabled state up to
        // date.
        scrollView->addButtons(32);
        scrollView->updateButtonsEnabled();
        scrollView->hideButtons();
        scrollView->observeBoundsChangeNotification();

        window.resize(420, 340);
        window.show();
        // The result is kept in a field because a constructor cannot use ASSERT_TRUE; the tests
        // assert it before they send mouse input.
        exposed = QTest::qWaitForWindowExposed(&window);
    }

    QScrollBar *bar() const { return table->verticalScrollBar(); }
    ScrollGeometry geometry() const { return scrollGeometry(table); }
    bool buttonsShown() const
    {
        return scrollView->upButton()->isVisible() && scrollView->downButton()->isVisible();
    }
    // Mouse events are sent to the window, so points in the viewport or on a button have to be
    // translated into the window's coordinates.
    QPoint inViewport(QPoint point) const { return table->viewport()->mapTo(&window, point); }
    QPoint onButton(QWidget *button) const { return button->mapTo(&window, button->rect().center()); }
    void movePointer(QPoint windowPoint) { QTest::mouseMove(window.windowHandle(), windowPoint); }

    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    QWidget window;
    QStandardItemModel model;
    ButtonScrollView *scrollView = nullptr;
    ClickTableView *table = nullptr;
    bool exposed = false;
};

TEST(LongPressButtonTest, TellsAPressFromALongPressAndADisabledButtonCallsNeither)
{
    struct Case {
        const char *name;
        bool enabled;
        double heldSeconds;
        bool disableWhileHeld;
        int pressed;
        int longPressed;
    };
    // The limit is 0.5 s and belongs to the long press: 0.49 s still counts as a press, 0.5 s does
    // not. A long press replaces the press, so no row expects both.
    const Case cases[] = {
        {"short press", true, 0.3, false, 1, 0},
        {"held just under the limit", true, 0.49, false, 1, 0},
        {"held for the limit", true, 0.5, false, 0, 1},
        {"held long: fires once", true, 3.0, false, 0, 1},
        {"disabled, short", false, 0.3, false, 0, 0},
        {"disabled, long", false, 0.8, false, 0, 0},
        {"disabled while held", true, 0.8, true, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto scheduler = std::make_shared<ManualScheduler>();
        QWidget window;
        window.resize(120, 80);
        auto *button = new LongPressButton(&window);
        button->setGeometry(20, 20, 60, 30);
        button->setScheduler(scheduler);
        button->setEnabled(c.enabled);
        int pressed = 0;
        int longPressed = 0;
        button->setOnPressed([&] { ++pressed; });
        button->setOnLongPressed([&] { ++longPressed; });
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

        const QPoint center = button->mapTo(&window, button->rect().center());
        QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, center);
        if (c.enabled) {
            EXPECT_TRUE(button->isDown()) << "highlighted while held";
        }
        // Disabled after the press but before time passes. The 0.8 s held would be enough for a
        // long press, so this shows that disabling drops the one already under way.
        if (c.disableWhileHeld)
            button->setEnabled(false);
        scheduler->advance(c.heldSeconds);
        // Taken before the release, to tell a call made while the button is held from one made by
        // letting go.
        const int longPressedBeforeRelease = longPressed;
        QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, center);

        EXPECT_EQ(pressed, c.pressed);
        EXPECT_EQ(longPressed, c.longPressed);
        EXPECT_EQ(longPressedBeforeRelease, c.longPressed) << "a long press fires while held, not at release";
        EXPECT_FALSE(button->isDown());
        // A short press must also take back its long press timer, or it would fire after the
        // release.
        EXPECT_EQ(scheduler->pendingCount(), 0);
    }
}

TEST(ButtonScrollViewTest, PagesAndJumpsStopAtBothEndsBelowTheHeader)
{
    ScrollViewWindow w(200);
    ASSERT_TRUE(w.exposed);
    const ScrollGeometry start = w.geometry();
    const double inset = start.topInset;
    // One page is the height of the viewport, without the header. The layout leaves the view about
    // 340 - 2 * 40 = 260, so a page up from 1000 stays clear of the top.
    const int page = w.table->viewport()->height();
    const int end = w.bar()->maximum();
    ASSERT_GT(inset, 0) << "the column header is the top inset";
    EXPECT_EQ(inset, w.table->horizontalHeader()->height());
    EXPECT_EQ(start.documentHeight, 200 * rowHeight);
    EXPECT_EQ(start.visibleRect.top(), -inset) << "at the top the visible rectangle starts above the document";
    ASSERT_GT(end, 3 * page);

    // Each case sets the bar to one position, scrolls once and compares. Near an end the target is
    // the end itself: from 30 a page up gives 0, not a negative value.
    struct Case {
        const char *name;
        int from;
        std::function<void()> scroll;
        int to;
    };
    ButtonScrollView *view = w.scrollView;
    QAbstractScrollArea *area = w.table;
    const Case cases[] = {
        {"page up at the top", 0, [&] { scrollUpPage(area); }, 0},
        {"page up near the top", 30, [&] { scrollUpPage(area); }, 0},
        {"page up in the middle", 1000, [&] { scrollUpPage(area); }, 1000 - page},
        {"page down in the middle", 1000, [&] { scrollDownPage(area); }, 1000 + page},
        {"page down near the end", end - 30, [&] { scrollDownPage(area); }, end},
        {"page down at the end", end, [&] { scrollDownPage(area); }, end},
        {"to the bottom", 100, [&] { scrollToBottom(area); }, end},
        {"to the top", 1000, [&] { view->scrollToTop(); }, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        w.bar()->setValue(c.from);
        c.scroll();
        EXPECT_EQ(w.bar()->value(), c.to);
    }

    // At either end the document's edge is exactly at the viewport's edge.
    w.bar()->setValue(end - 10);
    scrollDownPage(area);
    EXPECT_EQ(w.geometry().visibleRect.bottom(), w.geometry().documentHeight);
    w.bar()->setValue(10);
    scrollUpPage(area);
    EXPECT_EQ(w.geometry().visibleRect.top(), -inset);
}

TEST(ButtonScrollViewTest, ButtonsPageOnAClickAndJumpOnALongPress)
{
    ScrollViewWindow w(200);
    ASSERT_TRUE(w.exposed);
    const int page = w.table->viewport()->height();
    // The buttons are hidden after set-up and appear when the pointer moves in the view, so this
    // has to come before the clicks.
    w.movePointer(w.inViewport({50, 50}));
    ASSERT_TRUE(w.buttonsShown());

    LongPressButton *down = w.scrollView->downButton();
    LongPressButton *up = w.scrollView->upButton();
    QTest::mouseClick(w.window.windowHandle(), Qt::LeftButton, {}, w.onButton(down));
    EXPECT_EQ(w.bar()->value(), page);

    QTest::mousePress(w.window.windowHandle(), Qt::LeftButton, {}, w.onButton(down));
    w.scheduler->advance(LongPressButton::longPressSeconds);
    // Checked before the release: the jump happens while the button is still held.
    EXPECT_EQ(w.bar()->value(), w.bar()->maximum());
    QTest::mouseRelease(w.window.windowHandle(), Qt::LeftButton, {}, w.onButton(down));

    // Starting from the very end, one page up also proves that releasing the long press did not
    // scroll any further.
    QTest::mouseClick(w.window.windowHandle(), Qt::LeftButton, {}, w.onButton(up));
    EXPECT_EQ(w.bar()->value(), w.bar()->maximum() - page);

    QTest::mousePress(w.window.windowHandle(), Qt::LeftButton, {}, w.onButton(up));
    w.scheduler->advance(LongPressButton::longPressSeconds);
    QTest::mouseRelease(w.window.windowHandle(), Qt::LeftButton, {}, w.onButton(up));
    EXPECT_EQ(w.bar()->value(), 0);
}

TEST(ButtonScrollViewTest, ButtonsAreEnabledBySixteenPointsFromEitherEnd)
{
    ScrollViewWindow w(200);
    ASSERT_TRUE(w.exposed);
    const int end = w.bar()->maximum();
    struct Case {
        int value;
        bool upEnabled;
        bool downEnabled;
    };
    // The two ends treat the distance of 16 differently: at 16 from the top the up button is
    // already enabled, while at 16 from the bottom the down button is still disabled and needs 17.
    const Case cases[] = {
        {0, false, true}, {15, false, true}, {16, true, true},
        {end - 17, true, true}, {end - 16, true, false}, {end, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        // Only the observed scroll updates the buttons here.
        w.bar()->setValue(c.value);
        EXPECT_EQ(w.scrollView->upButton()->isEnabled(), c.upEnabled);
        EXPECT_EQ(w.scrollView->downButton()->isEnabled(), c.downEnabled);
    }

    // Three rows are 3 * 20 = 60 high and fit in the view, so the document is at both ends at once
    // and neither button has anywhere to go.
    ScrollViewWindow shortDocument(3);
    ASSERT_TRUE(shortDocument.exposed);
    EXPECT_FALSE(shortDocument.scrollView->upButton()->isEnabled());
    EXPECT_FALSE(shortDocument.scrollView->downButton()->isEnabled());
}

TEST(ButtonScrollViewTest, ButtonsHideThreeSecondsAfterTheLastMoveUnlessThePointerRestsOnOne)
{
    ScrollViewWindow w(200);
    ASSERT_TRUE(w.exposed);
    EXPECT_FALSE(w.buttonsShown()) << "hidden after set-up";
    const double delay = ButtonScrollView::hideButtonsDelaySeconds;

    w.movePointer(w.inViewport({60, 60}));
    EXPECT_TRUE(w.buttonsShown());
    // Taking the delay as 3: the second wait ends 5 after the first move but 2.5 after the second,
    // so the buttons are still there. The last 0.5 completes 3 since the second move and hides
    // them.
    w.scheduler->advance(delay - 0.5);
    w.movePointer(w.inViewport({80, 70}));
    w.scheduler->advance(delay - 0.5);
    EXPECT_TRUE(w.buttonsShown()) << "each move starts the delay again";
    w.scheduler->advance(0.5);
    EXPECT_FALSE(w.buttonsShown());

    w.movePointer(w.inViewport({60, 60}));
    // The pointer goes through the view first, because the buttons must be visible before it can
    // rest on one.
    w.movePointer(w.onButton(w.scrollView->upButton()));
    EXPECT_TRUE(w.scrollView->isMouseOnButtons());
    w.scheduler->advance(10 * delay);
    EXPECT_TRUE(w.buttonsShown()) << "resting on a button keeps them";

    // Leaving the button for the view starts the delay anew, so the buttons disappear after one
    // full delay and not at once.
    w.movePointer(w.inViewport({60, 60}));
    EXPECT_FALSE(w.scrollView->isMouseOnButtons());
    w.scheduler->advance(delay);
    EXPECT_FALSE(w.buttonsShown());

    w.movePointer(w.inViewport({70, 90}));
    ASSERT_TRUE(w.buttonsShown());
    w.movePointer({10, 10}); // out of the view, into the window's margin
    EXPECT_FALSE(w.buttonsShown()) << "leaving hides them at once";
    // Leaving the view also cancels the pending hide, so no timer is left to run later.
    EXPECT_EQ(w.scheduler->pendingCount(), 0);
}

TEST(ButtonScrollViewTest, ShowsItsButtonsOverTheTable)
{
    ScrollViewWindow w(200);
    ASSERT_TRUE(w.exposed);
    // 600 is well away from both ends, so both buttons are enabled in the picture.
    w.bar()->setValue(600);
    w.movePointer(w.inViewport({120, 80}));
    ASSERT_TRUE(w.buttonsShown());

    const QRect area = w.scrollView->rect();
    const QRect upFrame = w.scrollView->upButton()->geometry();
    const QRect downFrame = w.scrollView->downButton()->geometry();
    EXPECT_EQ(upFrame.width(), 32);
    // QRect's right() and bottom() both name the last pixel inside, so the difference of two of
    // them is the true gap: 20 at the side here and 8 at the bottom below.
    EXPECT_EQ(area.right() - upFrame.right(), 20);
    // The up button is 8 below the header rather than below the view's edge, which is why the top
    // inset is added.
    EXPECT_EQ(upFrame.top(), 8 + int(w.geometry().topInset)) << "below the header";
    EXPECT_EQ(area.bottom() - downFrame.bottom(), 8);

    // The test requires that a picture was saved; its content is not compared with anything.
    const QString path = saveScreenshot(w.window.grab().toImage(), QStringLiteral("ButtonScrollView"));
    EXPECT_FALSE(path.isEmpty());
}

TEST(ButtonScrollViewTest, LogsDeinitForItselfAndItsButtons)
{
    LogCapture log;
    delete new ButtonScrollView;
    // One record from the view and one from each of its two buttons. The buttons are counted
    // although addButtons() was not called, so they exist from construction and are destroyed with
    // the view.
    EXPECT_EQ(log.messages(Logger::Level::debug).count(QStringLiteral("deinit")), 3);
}

} // namespace
