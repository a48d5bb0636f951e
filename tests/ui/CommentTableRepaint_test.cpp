// What the comment table repaints as comments arrive, and that the window
// then shows what a drawing of it from scratch shows: rows already on the
// screen are moved, not drawn again.

#include "MainViewHarness.h"

#include <QGuiApplication>
#include <QPaintEvent>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <gtest/gtest.h>

namespace {

using Harness = MainViewHarness;

// The area a widget painted, from its paint events.
class PaintRecorder : public QObject
{
public:
    // The recorder counts from its construction on, so it is made only after the scene is set up.
    // Qt forgets an event filter that is destroyed, so one made in a loop body ends with its pass.
    explicit PaintRecorder(QWidget *widget) { widget->installEventFilter(this); }
    QRegion painted;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The regions add up over all paint events and are not reset, so one stray repaint during
        // a test stays visible at its end.
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent *>(event)->region();
        // Returning true would swallow the paint event: the widget would not draw, and the window
        // would keep its old pixels.
        return false;
    }
};

// What `widget` shows in its window's backing store, against a drawing of it
// from scratch.
void expectShowsAsDrawnAfresh(QWidget *widget)
{
    // The grab below takes coordinates of the window, while the widget knows only its own, so its
    // corner is mapped first.
    const QPoint origin = widget->mapTo(widget->window(), QPoint(0, 0));
    const QImage shown = QGuiApplication::primaryScreen()
                             ->grabWindow(widget->window()->winId(), origin.x(), origin.y(), widget->width(),
                                          widget->height())
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    // Grabbing the widget makes it paint itself again, and a PaintRecorder on it would see that.
    // Tests therefore check what was painted before they call this function. RGB32 on both sides
    // leaves alpha out of the comparison.
    const QImage fresh = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The loops read both images with the bounds of one, so equal sizes come first. A failure here
    // leaves this helper only; the calling test goes on.
    ASSERT_EQ(shown.size(), fresh.size());
    int differing = 0;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x)
            differing += shown.pixel(x, y) != fresh.pixel(x, y) ? 1 : 0;
    }
    EXPECT_EQ(differing, 0) << "pixels left from an earlier drawing";
}

// In viewport coordinates, as the paint regions are. The position depends on the scrolling, so ask
// for it after the rows have come in, not before.
QRect rowRect(const Harness &harness, int row)
{
    ClickTableView *table = harness.table();
    return QRect(0, table->rowViewportPosition(row), table->viewport()->width(), table->rowHeight(row));
}

// A connected window with 80 rows of history, enough to scroll. Numbers for later comments start
// above 1000, clear of the history's 1 to 80.
struct FilledTable {
    Harness harness;
    int64_t no = 1000;

    FilledTable()
    {
        harness.connectTo();
        QList<Chat> chats;
        // Rows 4, 13, 22 and so on up to 76 hold the long text, so row heights differ and a height
        // taken from a neighbour would show. The comments are spread over five users, 100 to 104.
        for (int i = 0; i < 80; ++i)
            chats << Harness::makeChat(i % 9 == 4 ? QStringLiteral("長いコメントは折り返して表示されます。列の幅に合わせて"
                                                                  "行の高さが変わります。%1")
                                                        .arg(i)
                                                  : QStringLiteral("こんばんは %1").arg(i),
                                       QString::number(100 + i % 5), Premium::ippan, i + 1);
        harness.view->nicoManagerDidReceiveHistory(harness.session, chats, true);
        Harness::settle();
    }

    // Counts up before use, so the first comment gets 1001 and no two comments of one table share
    // a number.
    Chat next(const QString &comment)
    {
        ++no;
        return Harness::makeChat(comment, QStringLiteral("123"), Premium::ippan, no);
    }
};

TEST(CommentTableRepaintTest, ACommentAtTheEndPaintsOnlyItsOwnRowAndTheRestIsMoved)
{
    FilledTable table;
    Harness &harness = table.harness;
    ASSERT_EQ(harness.distanceFromEnd(), 0);
    // One short line, three lines, and a wide run ending in an emoji: the new row's height and
    // glyphs differ each time, while the rows above must only shift.
    for (const QString &comment : {QStringLiteral("短い"), QStringLiteral("一行目\n二行目\n三行目"),
                                   QStringLiteral("wwwwwwwwwwwwwwwwwwwwwwww🎉")}) {
        SCOPED_TRACE(comment.toStdString());
        PaintRecorder paints(harness.table()->viewport());
        harness.receive(table.next(comment));
        // Read after the comment is in: the last row and its place in the viewport are then the
        // new ones.
        const QRect newRow = rowRect(harness, harness.rowCount() - 1);
        ASSERT_EQ(harness.distanceFromEnd(), 0);
        // Needed beside the next check, which an empty region would pass as well.
        EXPECT_FALSE(paints.painted.isEmpty());
        // Taking the new row away from the painted region leaves nothing only if all painting
        // stayed inside that row.
        EXPECT_TRUE(paints.painted.subtracted(newRow).isEmpty())
            << "painted beyond the new row " << newRow.y() << "+" << newRow.height() << ": "
            << paints.painted.boundingRect().y() << "+" << paints.painted.boundingRect().height();
        expectShowsAsDrawnAfresh(harness.table()->viewport());
    }
}

TEST(CommentTableRepaintTest, ACommentBelowAReaderWhoScrolledUpPaintsNothingOfTheRows)
{
    FilledTable table;
    Harness &harness = table.harness;
    harness.scrollAboveEnd(400);
    // Made after the scrolling, whose own repaints would otherwise be counted.
    PaintRecorder paints(harness.table()->viewport());
    for (int i = 0; i < 5; ++i)
        harness.receive(table.next(QStringLiteral("下に %1").arg(i)));
    EXPECT_TRUE(paints.painted.isEmpty());
    expectShowsAsDrawnAfresh(harness.table()->viewport());
}

TEST(CommentTableRepaintTest, AFlashingGiftRedrawsOnlyItsRowUntilItHasFaded)
{
    FilledTable table;
    Harness &harness = table.harness;
    // An ordinary comment turned into a gift by its two fields; this row is the one expected to
    // flash.
    Chat gift = table.next(QStringLiteral("🎁 ギフトが贈られました"));
    gift.premium = Premium::system;
    gift.chatType = ChatType::gift(QUrl());
    harness.receive(gift);
    const int giftRow = harness.rowCount() - 1;
    // Starts after the gift's row has come in, so only the frames of the flash are recorded.
    PaintRecorder paints(harness.table()->viewport());
    // Steps of a tenth of a second that run past the flash's duration, so the last ones also cover
    // the frame that restores the plain background.
    for (double passed = 0; passed < MainViewController::flashDuration + 0.2; passed += 0.1) {
        harness.advance(0.1);
        // Checked after each step, so the message names the moment at which the painting first
        // left the row. No row is added meanwhile, so the row's rectangle holds still.
        EXPECT_TRUE(paints.painted.subtracted(rowRect(harness, giftRow)).isEmpty()) << passed;
    }
    EXPECT_FALSE(paints.painted.isEmpty());
    EXPECT_TRUE(harness.view->flashingCells().isEmpty());
    expectShowsAsDrawnAfresh(harness.table()->viewport());
}

TEST(CommentTableRepaintTest, CommentsArrivingInOneTurnGoInAsOneInsertionAndOneScroll)
{
    // The same burst must follow the end for one reader and leave the other's place alone, each on
    // a fresh table.
    for (const bool atEnd : {true, false}) {
        SCOPED_TRACE(atEnd ? "at the end" : "scrolled up");
        FilledTable table;
        Harness &harness = table.harness;
        if (!atEnd)
            harness.scrollAboveEnd(400);
        const int rowsBefore = harness.rowCount();
        const int topBefore = harness.table()->rowAt(0);
        // The spies are attached after the history and the scrolling, so their counts belong to
        // the burst alone.
        QSignalSpy insertions(harness.view->tableModel(), &QAbstractItemModel::rowsInserted);
        QSignalSpy scrolls(harness.table()->verticalScrollBar(), &QScrollBar::valueChanged);
        // As a chunk of the stream hands them over: one after another, and
        // a line of the window's own among them.
        for (int i = 0; i < 4; ++i)
            harness.view->nicoManagerDidReceiveChat(harness.session, table.next(QStringLiteral("同時 %1").arg(i)));
        harness.view->logSystemMessageToTable(QStringLiteral("お知らせ"));
        Harness::settle();

        // Four comments and one system line. The system line was handed over last and must also
        // stand last, so both kinds go through in order.
        EXPECT_EQ(harness.rowCount(), rowsBefore + 5);
        EXPECT_EQ(harness.rowTexts().last(), QStringLiteral("お知らせ"));
        EXPECT_EQ(insertions.count(), 1);
        if (atEnd) {
            EXPECT_EQ(scrolls.count(), 1);
            EXPECT_EQ(harness.distanceFromEnd(), 0);
        } else {
            // Rows added below a reader only lengthen the range; the scroll value, and with it the
            // top row, must not change.
            EXPECT_EQ(scrolls.count(), 0);
            EXPECT_EQ(harness.table()->rowAt(0), topBefore);
        }
        expectShowsAsDrawnAfresh(harness.table()->viewport());
    }
}

TEST(CommentTableRepaintTest, ALongBurstAtTheEndIsMeasuredAsFarAsTheEndShowsIt)
{
    FilledTable table;
    Harness &harness = table.harness;
    // Taken after the history has settled, so the difference below counts only heights measured
    // for the burst.
    const qsizetype measuredBefore = harness.view->rowHeightCacheCount();
    for (int i = 0; i < 300; ++i)
        harness.view->nicoManagerDidReceiveChat(harness.session, table.next(QStringLiteral("連投 %1").arg(i)));
    Harness::settle();
    EXPECT_EQ(harness.distanceFromEnd(), 0);
    EXPECT_EQ(harness.rowTexts().last(), QStringLiteral("連投 299"));
    // The most rows that fit if each had the minimum height, plus one cut off at an edge: 400
    // pixels at 20 give 21. Cutting the height to a whole number can only raise this bound.
    const int rowsShown = harness.table()->viewport()->height() / int(harness.view->minimumRowHeight()) + 1;
    // Measuring all 300 new rows would break this bound.
    EXPECT_LE(harness.view->rowHeightCacheCount() - measuredBefore, rowsShown);
    expectShowsAsDrawnAfresh(harness.table()->viewport());
}

// Rows added one by one, scrolled to the end each time, as comments arrive.
TEST(CommentTableRepaintTest, TheScrollBarRepaintsOnlyWhereItsHandleMovesAndLooksAsDrawnAfresh)
{
    QStandardItemModel model(0, 1);
    ClickTableView table;
    table.setModel(&model);
    // The bar stays in place from the start, so its appearing cannot change the layout while
    // paints are being recorded.
    table.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    table.resize(300, 400);
    table.show();
    // A window that is not yet exposed gets no paint events, and the recorder would stay empty.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
    for (int row = 0; row < 200; ++row)
        model.appendRow(new QStandardItem(QString::number(row)));
    table.scrollToBottom();
    Harness::settle();
    QScrollBar *bar = table.verticalScrollBar();
    // The handle is short and moves a little for each row: its band is all
    // that needs drawing.
    for (int step = 0; step < 3; ++step) {
        SCOPED_TRACE(step);
        PaintRecorder paints(bar);
        model.appendRow(new QStandardItem(QStringLiteral("new")));
        table.scrollToBottom();
        Harness::settle();
        // The range grows by a row and the value follows it, so the handle must move a little and
        // something has to be drawn.
        EXPECT_FALSE(paints.painted.isEmpty());
        // The bounding rectangle spans from the highest to the lowest painted pixel, so two small
        // patches far apart would fail here too.
        EXPECT_LT(paints.painted.boundingRect().height(), bar->height() / 4);
        expectShowsAsDrawnAfresh(bar);
    }
    // Scrolled to the top, the handle moves the whole way.
    bar->setValue(0);
    Harness::settle();
    expectShowsAsDrawnAfresh(bar);
}

} // namespace
