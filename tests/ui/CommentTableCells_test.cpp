// The comment table's cells and rows: what each cell shows for each kind of
// row, row heights, colours, flashes, and a filled window as a picture.

#include "MainViewHarness.h"

#include "FakeHttpServer.h"
#include "LogCapture.h"
#include "ManualScheduler.h"
#include "Screenshot.h"
#include "TestPictures.h"

#include "Controllers/MainWindowController/TableCellView/CommentTableCellView.h"
#include "Controllers/MainWindowController/TableCellView/IconTableCellView.h"
#include "Controllers/MainWindowController/TableCellView/PremiumTableCellView.h"
#include "Controllers/MainWindowController/TableCellView/RoomPositionTableCellView.h"
#include "Controllers/MainWindowController/TableCellView/TextLayoutCache.h"
#include "Controllers/MainWindowController/TableCellView/TimeTableCellView.h"
#include "Controllers/MainWindowController/TableCellView/UserIdTableCellView.h"
#include "Extensions/ColorHex.h"
#include "Extensions/UIHelper.h"
#include "Images.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

using Harness = MainViewHarness;

QColor hex(const char *text)
{
    return ColorHex::colorFromHex(QString::fromLatin1(text));
}

// The defaults describe a comment that is not its user's first and is dated at the harness's start
// time, so a test names only what it is about. The first flag is what makes the text bold.
Message chatRow(const Chat &chat, bool isFirst = false, int64_t messageNo = 1)
{
    return Message{messageNo, ChatMessage(chat, isFirst), Harness::startTime()};
}

Message systemRow(const QDateTime &date = Harness::startTime())
{
    return Message{1, SystemMessage{QStringLiteral("notice")}, date};
}

// A count above 1 stands for the same line logged several times and folded into one row.
Message debugRow(int64_t repeatCount = 1)
{
    return Message{1, DebugMessage{QStringLiteral("trace"), repeatCount}, Harness::startTime()};
}

// Starts from a complete chat and overwrites the three fields that the bar colours, row heights
// and flashes depend on.
Chat chatOf(ChatType type, RoomPosition room = RoomPosition::arena, Premium premium = Premium::ippan)
{
    Chat chat = Harness::makeChat(QStringLiteral("text"));
    chat.chatType = type;
    chat.roomPosition = room;
    chat.premium = premium;
    return chat;
}

// Pages the palette between light and dark for one test.
class AppearanceScope
{
public:
    explicit AppearanceScope(bool dark) : m_saved(QGuiApplication::palette())
    {
        // Starts from the saved palette, so roles not named below keep their values, and with dark
        // false nothing changes at all.
        QPalette palette = m_saved;
        if (dark) {
            const QColor text(0xE8, 0xE8, 0xE8);
            palette.setColor(QPalette::Window, QColor(0x2A, 0x2A, 0x2A));
            palette.setColor(QPalette::WindowText, text);
            palette.setColor(QPalette::Base, QColor(0x1E, 0x1E, 0x1E));
            palette.setColor(QPalette::AlternateBase, QColor(0x26, 0x26, 0x26));
            palette.setColor(QPalette::Text, text);
            palette.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
            palette.setColor(QPalette::ButtonText, text);
            palette.setColor(QPalette::PlaceholderText, QColor(0x90, 0x90, 0x90));
        }
        // The palette belongs to the whole application. A scope object restores it even when an
        // ASSERT leaves the test early.
        QApplication::setPalette(palette);
    }
    ~AppearanceScope() { QApplication::setPalette(m_saved); }

private:
    QPalette m_saved;
};

TEST(CommentTableCellsTest, BarsAreColouredByRowKindRoomAndPoster)
{
    struct Case {
        const char *name;
        std::optional<Message> row;
        const char *roomBar;
        const char *timeBar;
    };
    // The room bar follows the room for every comment, the caster's and bsp's included. The time
    // bar is green for viewers and bsp but grey for the caster. System rows, gifts and ads are
    // grey on both bars, and so is a missing row. Debug rows are nearly black.
    const QList<Case> cases = {
        {"no row", std::nullopt, "#808080", "#808080"},
        {"system row", systemRow(), "#808080", "#808080"},
        {"debug row", debugRow(), "#101010", "#101010"},
        {"arena comment", chatRow(chatOf(ChatType::comment())), "#3C49FF", "#0EA50B"},
        {"store comment", chatRow(chatOf(ChatType::comment(), RoomPosition::storeC)), "#CB4C15", "#0EA50B"},
        {"gift", chatRow(chatOf(ChatType::gift(QUrl()), RoomPosition::arena, Premium::system)), "#808080", "#808080"},
        {"ad", chatRow(chatOf(ChatType::nicoad(), RoomPosition::arena, Premium::system)), "#808080", "#808080"},
        {"caster comment", chatRow(chatOf(ChatType::comment(), RoomPosition::arena, Premium::caster)), "#3C49FF",
         "#808080"},
        {"bsp comment", chatRow(chatOf(ChatType::comment(), RoomPosition::storeA, Premium::bsp)), "#CB4C15",
         "#0EA50B"},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Both functions work from the row alone, so no cell has to be configured or painted.
        EXPECT_EQ(RoomPositionTableCellView::barColor(testCase.row), hex(testCase.roomBar));
        EXPECT_EQ(TimeTableCellView::barColor(testCase.row), hex(testCase.timeBar));
    }
}

TEST(CommentTableCellsTest, NumbersAndTimesAreWrittenAsTheTableShowsThem)
{
    Chat numbered = Harness::makeChat(QStringLiteral("x"), QStringLiteral("1"), Premium::ippan, 1234567);
    // Thousands are separated by commas, whatever the Japanese texts around them.
    EXPECT_EQ(RoomPositionTableCellView::commentNoText(chatRow(numbered)), QStringLiteral("1,234,567"));
    // Number 0 means that the comment has no number. It shows as an empty text, the same as a
    // system row, and not as 0.
    numbered.no = 0;
    EXPECT_EQ(RoomPositionTableCellView::commentNoText(chatRow(numbered)), QString());
    EXPECT_EQ(RoomPositionTableCellView::commentNoText(systemRow()), QString());

    const Live live = Harness::makeLive();
    struct Case {
        qint64 secondsAfterBegin;
        const char *text;
    };
    // 3723 s is 1 h, 2 min and 3 s. 27 * 3600 + 245 shows that hours run on past 24 instead of
    // wrapping to 3. -303 s is before the program began: hour 0, minute -5 and second -3 each keep
    // their own sign, which gives 0:-5:-3.
    for (const Case &testCase : {Case{3723, "1:02:03"}, Case{27 * 3600 + 245, "27:04:05"}, Case{-303, "0:-5:-3"},
                                 Case{0, "0:00:00"}}) {
        Chat chat = Harness::makeChat(QStringLiteral("x"));
        chat.date = live.beginTime.addSecs(testCase.secondsAfterBegin);
        EXPECT_EQ(TimeTableCellView::timeText(live, chatRow(chat)), QString::fromLatin1(testCase.text));
    }
    // Built in local time because a system row shows the clock time of day, in brackets, and not
    // the time since the program began.
    const QDateTime evening(QDate(2026, 5, 1), QTime(21, 7, 9), Qt::LocalTime);
    EXPECT_EQ(TimeTableCellView::timeText(std::nullopt, systemRow(evening)), QStringLiteral("[21:07:09]"));
    // 12 hours and 2 minutes before 21:07:09 is 9:05:09. The hour is not padded, while minutes and
    // seconds take two digits.
    EXPECT_EQ(TimeTableCellView::timeText(std::nullopt, systemRow(evening.addSecs(-12 * 3600 - 2 * 60))),
              QStringLiteral("[9:05:09]"));
    // A comment's time counts from the beginning of its program, so without a program there is
    // nothing to count from. A missing row and a comment without a valid date end in the same
    // dash.
    EXPECT_EQ(TimeTableCellView::timeText(std::nullopt, chatRow(Harness::makeChat(QStringLiteral("x")))),
              QStringLiteral("-"));
    EXPECT_EQ(TimeTableCellView::timeText(live, std::nullopt), QStringLiteral("-"));
    Chat undated = Harness::makeChat(QStringLiteral("x"));
    undated.date = QDateTime();
    EXPECT_EQ(TimeTableCellView::timeText(live, chatRow(undated)), QStringLiteral("-"));
}

TEST(CommentTableCellsTest, PremiumCellsShowTheirPictureAndName)
{
    struct Case {
        std::optional<Premium> premium;
        std::optional<QString> image;
        const char *label;
    };
    // Only two kinds have a picture of their own: ippan, which the transparent kind shares, and
    // premium. The other four share PremiumMisc and differ by label alone.
    const QList<Case> cases = {
        {Premium::ippan, QStringLiteral("PremiumIppan"), "一般"},
        {Premium::premium, QStringLiteral("PremiumPremium"), "プレミアム"},
        {Premium::system, QStringLiteral("PremiumMisc"), "システム"},
        {Premium::caster, QStringLiteral("PremiumMisc"), "放送主"},
        {Premium::operator_, QStringLiteral("PremiumMisc"), "運営"},
        {Premium::bsp, QStringLiteral("PremiumMisc"), "BSP"},
        {Premium::ippanTransparent, QStringLiteral("PremiumIppan"), "一般 (透明)"},
        {std::nullopt, std::nullopt, ""},
    };
    // One cell serves all the cases, as one serves many rows in the table. The last case has no
    // value and so proves that configure clears the picture and label left by the case before.
    PremiumTableCellView cell;
    for (const Case &testCase : cases) {
        cell.configure(testCase.premium);
        EXPECT_EQ(cell.premiumImageName(), testCase.image);
        EXPECT_EQ(cell.premiumLabelText(), QString::fromUtf8(testCase.label));
    }
}

TEST(CommentTableCellsTest, UserIdCellsShowTheKindOfIdAndTheBestKnownName)
{
    struct Case {
        const char *name;
        Premium premium;
        QString userId;
        std::optional<QString> handleName;
        std::optional<QString> cachedNickname;
        const char *image;
        QString label;
        // Whether configuring the cell asks the session for a nickname. The cases allow that only
        // for a numeric id of an ordinary or premium viewer for whom neither a handle name nor a
        // cached nickname is known.
        bool looksUp;
    };
    // A handle name or a cached nickname goes before the id, as in "nick (100)". The picture tells
    // numeric ids from anonymous ones and changes when a handle name exists, but not for a mere
    // nickname. The caster gets dashes instead of an id.
    const QList<Case> cases = {
        {"caster", Premium::caster, QStringLiteral("100"), std::nullopt, std::nullopt, "PremiumMisc",
         QStringLiteral("----------"), false},
        {"numeric with a handle name", Premium::ippan, QStringLiteral("100"), QStringLiteral("たろう"), std::nullopt,
         "HandleNameOverRawId", QStringLiteral("たろう (100)"), false},
        {"numeric, nothing known", Premium::premium, QStringLiteral("100"), std::nullopt, std::nullopt, "UserIdRawId",
         QStringLiteral("100"), true},
        {"numeric with a cached nickname", Premium::ippan, QStringLiteral("100"), std::nullopt, QStringLiteral("nick"),
         "UserIdRawId", QStringLiteral("nick (100)"), false},
        {"anonymous", Premium::ippan, QStringLiteral("a:Xy_z"), std::nullopt, std::nullopt, "UserId184Id",
         QStringLiteral("a:Xy_z"), false},
        {"anonymous with a handle name", Premium::ippanTransparent, QStringLiteral("a:Xy_z"), QStringLiteral("はな"),
         std::nullopt, "HandleNameOver184Id", QStringLiteral("はな (a:Xy_z)"), false},
        {"numeric bsp", Premium::bsp, QStringLiteral("100"), std::nullopt, std::nullopt, "UserIdRawId",
         QStringLiteral("100"), false},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A new session for each case, so that look-ups and cached names of one case cannot reach
        // the next.
        ScriptedNicoManager session;
        if (testCase.cachedNickname)
            session.cachedNames.insert(testCase.userId, *testCase.cachedNickname);
        UserIdTableCellView cell;
        cell.configure(&session, testCase.handleName, testCase.userId, testCase.premium);
        EXPECT_EQ(cell.userIdImageName(), QString::fromLatin1(testCase.image));
        EXPECT_EQ(cell.currentLabel(), testCase.label);
        // No answer is given in this test, so every look-up that was asked for is still in the
        // list when it is counted.
        EXPECT_EQ(session.lookups.size(), testCase.looksUp ? 1 : 0);
    }

    UserIdTableCellView empty;
    // Without a user the cell must not touch the session, which is null here.
    empty.configure(nullptr, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(empty.userIdImageName(), std::nullopt);
    EXPECT_EQ(empty.currentLabel(), QString());
}

TEST(CommentTableCellsTest, ALateNicknameIsShownOnlyWhileTheCellStillShowsThatUser)
{
    ScriptedNicoManager session;
    UserIdTableCellView cell;
    cell.configure(&session, std::nullopt, QStringLiteral("100"), Premium::ippan);
    // Answers the oldest open look-up and takes it off the list. The counts further down depend on
    // that.
    session.answerLookup(QStringLiteral("first"));
    Harness::settle();
    EXPECT_EQ(cell.currentLabel(), QStringLiteral("first (100)"));

    // Reused for another user before the answer comes.
    LogCapture log;
    // Two look-ups, for 200 and then 300, are now open while the cell already shows 300.
    cell.configure(&session, std::nullopt, QStringLiteral("200"), Premium::ippan);
    cell.configure(&session, std::nullopt, QStringLiteral("300"), Premium::ippan);
    // Drawn again while the answers are still out: no second look-up.
    cell.configure(&session, std::nullopt, QStringLiteral("300"), Premium::ippan);
    // One each for 200 and 300. The repeated drawing of 300 added none, and the answered one for
    // 100 is gone from the list.
    ASSERT_EQ(session.lookups.size(), 2);
    // This answer belongs to user 200. Shown now, it would put one user's name beside another
    // user's id, so the cell compares the ids and drops it with the logged message.
    session.answerLookup(QStringLiteral("second"));
    Harness::settle();
    EXPECT_EQ(cell.currentLabel(), QStringLiteral("300"));
    EXPECT_TRUE(log.contains(Logger::Level::debug, QStringLiteral("Skip updating cell user name.")));

    // No name at all leaves the label alone.
    session.answerLookup(std::nullopt);
    Harness::settle();
    EXPECT_EQ(cell.currentLabel(), QStringLiteral("300"));
}

TEST(CommentTableCellsTest, AFailedNicknameIsAskedForAgainByADrawingThirtySecondsLater)
{
    ScriptedNicoManager session;
    const auto clock = std::make_shared<ManualScheduler>();
    UserIdTableCellView cell;
    // The wait after a failure is measured on this clock, so the test moves time by hand instead
    // of sleeping.
    cell.setScheduler(clock);
    // Each step draws twice, because a cell that asked again on every repaint would pass with a
    // single drawing.
    const auto drawTwice = [&] {
        for (int i = 0; i < 2; ++i)
            cell.configure(&session, std::nullopt, QStringLiteral("100"), Premium::ippan);
    };
    drawTwice();
    ASSERT_EQ(session.lookups.size(), 1) << "one look-up per id at a time";

    session.answerLookup(std::nullopt); // the network failed
    Harness::settle();
    // Half a second short of the limit: with the 30 seconds of the test's name, 29.5 s after the
    // failure.
    clock->setNow(clock->now() + UserIdTableCellView::retryAfterFailureSeconds - 0.5);
    drawTwice();
    // The failed look-up left the list when it was answered, so any entry here would be a new
    // request.
    EXPECT_EQ(session.lookups.size(), 0) << "too soon after the failure";

    // Lands exactly on the limit, which already counts as late enough.
    clock->setNow(clock->now() + 0.5);
    drawTwice();
    // Two drawings and still one request: the first drawing starts the new look-up, and the second
    // finds it under way.
    ASSERT_EQ(session.lookups.size(), 1);
    session.answerLookup(QStringLiteral("nick"));
    Harness::settle();
    EXPECT_EQ(cell.currentLabel(), QStringLiteral("nick (100)"));
}

TEST(CommentTableCellsTest, ASearchTextIsHighlightedInEveryCaseOfTheLabel)
{
    UserIdTableCellView cell;
    // The spaces around the query are trimmed and case is ignored. Searching for the text as given
    // would find nothing in the label below.
    cell.setHighlightQuery(QStringLiteral("  Ab "));
    const AttributedText label = cell.attributedLabel(QStringLiteral("ab xAB ab"));
    // In "ab xAB ab" the matches start at 0, 4 and 7. The second lies inside a word, so whole
    // words are not required.
    ASSERT_EQ(label.highlights.size(), 3);
    EXPECT_EQ(label.highlights[1].start, 4);
    EXPECT_EQ(label.highlights[1].format.background().color(), hex("#FFE46B"));
    // Taking the query away has to clear the highlights too, since the cell is reused for other
    // rows.
    cell.setHighlightQuery(std::nullopt);
    EXPECT_TRUE(cell.attributedLabel(QStringLiteral("ab")).highlights.isEmpty());
}

TEST(CommentTableCellsTest, CommentTextIsBoldForAFirstCommentAndRedForTheCaster)
{
    Harness harness;
    const Message first = chatRow(Harness::makeChat(QStringLiteral("hi")), true);
    EXPECT_TRUE(harness.view->commentTextAndAttributes(first).attributes.font.bold());
    EXPECT_FALSE(harness.view->commentTextAndAttributes(chatRow(Harness::makeChat(QStringLiteral("hi"))))
                     .attributes.font.bold());
    const Message caster =
        chatRow(Harness::makeChat(QStringLiteral("welcome"), QStringLiteral("1"), Premium::caster));
    EXPECT_EQ(harness.view->commentTextAndAttributes(caster).attributes.foregroundColor, hex("#D22E1B"));
    {
        AppearanceScope dark(true);
        // The same message gives another red under a dark palette, so the colour is chosen when
        // the text is asked for and not when the row is made.
        EXPECT_EQ(harness.view->commentTextAndAttributes(caster).attributes.foregroundColor, hex("#FF8170"));
    }
    // The count is written only from the second occurrence on: 3 gives "trace x3", 1 gives the
    // bare text.
    EXPECT_EQ(harness.view->commentTextAndAttributes(debugRow(3)).text, QStringLiteral("trace x3"));
    EXPECT_EQ(harness.view->commentTextAndAttributes(debugRow(1)).text, QStringLiteral("trace"));
}

TEST(CommentTableCellsTest, RowHeightsMakeRoomForGiftsAndForIconsOfUsersWithNumericIds)
{
    Harness harness;
    const double iconWidth = harness.table()->columnWidth(CommentTableColumn::icon);
    const double minimum = harness.view->minimumRowHeight();
    // If the icon column were no wider than the minimum height, both outcomes below would give the
    // same number and the cases would prove nothing.
    ASSERT_GT(iconWidth, minimum) << "the icon minimum has to be visible";

    struct Case {
        const char *name;
        Premium premium;
        const char *userId;
        bool iconMinimum;
    };
    // A numeric id alone is not enough: the bsp and caster cases have one and still get the plain
    // minimum. Only the two ippan kinds with a numeric id get a row as high as the icon column is
    // wide.
    for (const Case &testCase : {Case{"numeric user", Premium::ippan, "123", true},
                                 Case{"numeric transparent user", Premium::ippanTransparent, "123", true},
                                 Case{"anonymous user", Premium::ippan, "a:xyz", false},
                                 Case{"numeric bsp", Premium::bsp, "123", false},
                                 Case{"caster", Premium::caster, "123", false}}) {
        SCOPED_TRACE(testCase.name);
        const Message row = chatRow(Harness::makeChat(QStringLiteral("short"), QString::fromLatin1(testCase.userId),
                                                      testCase.premium));
        // 400 leaves plenty of room for the word on one line, so the height comes from the minimum
        // and not from wrapping.
        EXPECT_DOUBLE_EQ(harness.view->calculateRowHeight(row, 400), testCase.iconMinimum ? iconWidth : minimum);
    }

    // A gift's text wraps 40 points narrower and its row is at least 32 high.
    Chat gift = chatOf(ChatType::gift(QUrl(QStringLiteral("https://gifts.test/a.png"))), RoomPosition::arena,
                       Premium::system);
    EXPECT_GE(harness.view->calculateRowHeight(chatRow(gift), 400), 32);
    // Long enough to wrap, so that the 40 points taken off the width can change the number of
    // lines.
    gift.comment = QStringLiteral("ギフトを贈りました ").repeated(8);
    // Only the chat type differs between the two. The poster and the text stay the same, so a
    // different height can only come from the gift layout.
    Chat plain = gift;
    plain.chatType = ChatType::comment();
    const AttributedText text = harness.view->commentTextAndAttributes(chatRow(gift));
    for (const double width : {200.0, 320.0, 500.0}) {
        SCOPED_TRACE(width);
        // At width 200 the gift's text is measured at 200 - 4 - 40 = 156 and the same text in a
        // plain comment at 196. Each result is then raised to its own floor, 32 or the view's
        // minimum.
        EXPECT_DOUBLE_EQ(harness.view->calculateRowHeight(chatRow(gift), width),
                         std::max(32.0, text.height(width - 4 - 40)));
        EXPECT_DOUBLE_EQ(harness.view->calculateRowHeight(chatRow(plain), width),
                         std::max(minimum, text.height(width - 4)));
    }
}

TEST(CommentTableCellsTest, TheFontSizeSetsTheCommentTextAndCapsTheSmallLabels)
{
    Harness harness;
    harness.connectTo();
    harness.view->changeFontSize(20);
    harness.view->nicoManagerDidReceiveChat(harness.session, Harness::makeChat(QStringLiteral("big")));
    Harness::settle();
    const int row = harness.rowCount() - 1;
    QImage canvas(800, 60, QImage::Format_ARGB32);
    QPainter painter(&canvas);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 200, 30);
    // A cell takes on its row's content and font when it is painted. Reading the font sizes before
    // this loop would give whatever the cell held earlier.
    for (int column = 0; column < CommentTableColumn::count; ++column)
        harness.view->cellView(column)->paint(&painter, option, harness.view->tableModel()->index(row, column));
    // The casts rest on each column having its own cell type. If the columns or their cells are
    // rearranged, these lines have to change with them, because static_cast checks nothing at run
    // time.
    const auto *roomPosition = static_cast<RoomPositionTableCellView *>(harness.view->cellView(CommentTableColumn::roomPosition));
    const auto *time = static_cast<TimeTableCellView *>(harness.view->cellView(CommentTableColumn::time));
    const auto *userId = static_cast<UserIdTableCellView *>(harness.view->cellView(CommentTableColumn::userId));
    const auto *premium = static_cast<PremiumTableCellView *>(harness.view->cellView(CommentTableColumn::premium));
    const auto *comment = static_cast<CommentTableCellView *>(harness.view->cellView(CommentTableColumn::comment));
    // The small labels stop growing at 16. The user id and the comment text below follow the
    // chosen size of 20.
    EXPECT_EQ(roomPosition->fontSize(), 16);
    EXPECT_EQ(time->fontSize(), 16);
    EXPECT_EQ(premium->fontSize(), 16);
    EXPECT_EQ(userId->fontSize(), 20);
    EXPECT_DOUBLE_EQ(comment->commentText().attributes.font.pointSizeF(), 20);
    // The smallest row is one line of the comment font, measured here with a single dot. It grows
    // with the font size, as the comparison with size 9 shows.
    EXPECT_EQ(harness.view->minimumRowHeight(),
              AttributedText(QStringLiteral("."), UIHelper::commentAttributes(false, false, 20)).height(1));
    EXPECT_GT(harness.view->minimumRowHeight(),
              AttributedText(QStringLiteral("."), UIHelper::commentAttributes(false, false, 9)).height(1));
}

TEST(CommentTableCellsTest, GiftAndAdRowsFlashOnceAndNotAgainAfterAReload)
{
    Harness harness;
    harness.connectTo();
    Chat gift = chatOf(ChatType::gift(QUrl()), RoomPosition::arena, Premium::system);
    gift.comment = QStringLiteral("🎁 ribbon");
    Chat ad = chatOf(ChatType::nicoad(), RoomPosition::arena, Premium::system);
    ad.comment = QStringLiteral("📣 ad");
    // This id is the one the gift's chat carries, so the gift row has both a user colour and a
    // flash, and the test can tell the two apart.
    harness.handleNames->setColor(QColor(Qt::cyan), QStringLiteral("12345"), QStringLiteral("co1"));
    for (const Chat &chat : {gift, ad, Harness::makeChat(QStringLiteral("plain"))})
        harness.view->nicoManagerDidReceiveChat(harness.session, chat);
    Harness::settle();
    const int giftRow = harness.rowCount() - 3;

    // The table has one comment cell for all rows, so painting it for a row replaces what it held
    // for the previous one. The colours are therefore copied out right after painting.
    const auto flashOf = [&](int row) {
        TableCellView *cell = harness.view->cellView(CommentTableColumn::comment);
        QImage canvas(200, 40, QImage::Format_ARGB32);
        QPainter painter(&canvas);
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 200, 40);
        cell->paint(&painter, option, harness.view->tableModel()->index(row, CommentTableColumn::comment));
        return std::make_pair(cell->flashColor(), cell->backgroundColor());
    };
    const auto [giftFlash, giftBackground] = flashOf(giftRow);
    ASSERT_TRUE(giftFlash);
    // rgb() leaves the alpha value out, so the comparison holds however far the flash has already
    // faded.
    EXPECT_EQ(giftFlash->rgb(), hex("#E5444F").rgb());
    EXPECT_EQ(giftBackground, QColor(Qt::cyan)) << "the user's colour shows when the flash has faded";
    ASSERT_TRUE(flashOf(giftRow + 1).first);
    EXPECT_EQ(flashOf(giftRow + 1).first->rgb(), hex("#FFBD2F").rgb());
    EXPECT_FALSE(flashOf(giftRow + 2).first) << "an ordinary comment never flashes";

    // Faded after 1.5 s, and a reload does not start it again.
    harness.advance(1.6);
    // Two different causes of a reload, a new font size and a change of appearance. After either
    // one the rows are drawn again, which must not look like a first showing.
    harness.view->changeFontSize(14);
    harness.view->appearanceChanged();
    Harness::settle();
    EXPECT_FALSE(flashOf(giftRow).first);
    EXPECT_FALSE(flashOf(giftRow + 1).first);
    // What prevents a second flash is a record kept under the message number and the column name,
    // so message 5 would be kept as "5:CommentColumn". It follows the message and not the row or
    // the cell.
    EXPECT_TRUE(harness.view->cellViewFlashed(QString::number(harness.view->tableModel()->message(giftRow)->messageNo)
                                              + QStringLiteral(":CommentColumn")));
}

TEST(CommentTableCellsTest, ResizingTheCommentOrIconColumnMeasuresRowsAgain)
{
    Harness harness;
    harness.connectTo();
    // Enough long comments to fill the view, so the row in its middle is one of them and not a
    // system row from connecting.
    for (int i = 0; i < 20; ++i)
        harness.view->nicoManagerDidReceiveChat(harness.session,
                                                Harness::makeChat(QStringLiteral("とても長いコメント ").repeated(6)));
    Harness::settle();
    // Looked up by position because the rows above change height when the column does, so another
    // row may be in the middle after the window is resized.
    const auto shownRow = [&] { return harness.table()->rowAt(harness.table()->viewport()->height() / 2); };
    const int row = shownRow();
    ASSERT_GE(row, 2);
    const int before = harness.table()->rowHeight(row);

    harness.table()->horizontalHeader()->resizeSection(CommentTableColumn::time, 120);
    Harness::settle();
    // Heights depend on the widths of the comment and icon columns only, so dragging the time
    // column must not set off a new measurement with another result.
    EXPECT_EQ(harness.table()->rowHeight(row), before) << "the time column leaves the heights";

    // The smallest width the view allows squeezes the comment column, which is where the texts
    // wrap.
    harness.view->resize(harness.view->minimumWidth(), 600);
    Harness::settle();
    const int narrowRow = shownRow();
    const double expected = harness.view->calculateRowHeight(*harness.view->tableModel()->message(narrowRow),
                                                             harness.table()->columnWidth(CommentTableColumn::comment));
    // The table works in whole pixels and the measured height is fractional. It is rounded up, so
    // 52.3 becomes 53 and the last line is not cut.
    EXPECT_EQ(harness.table()->rowHeight(narrowRow), int(std::ceil(expected)));
    EXPECT_GT(harness.table()->rowHeight(narrowRow), before) << "a narrower comment column wraps more lines";
}

// `text` drawn in black on white at `width`, as tall as it measures.
QImage drawnText(const AttributedText &text, qreal width)
{
    // Rounded up so that a fractional height does not cut off the bottom of the last line, which
    // would upset the counting of drawn lines.
    QImage picture(int(width), int(std::ceil(text.height(width))), QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    text.draw(&painter, QRectF(0, 0, width, picture.height()), QColor(Qt::black));
    return picture;
}

TEST(CommentTableCellsTest, CommentsBreakAtLineFeedsWhenMeasuredAndDrawn)
{
    const UIHelper::TextAttributes attributes = UIHelper::commentAttributes(false, false, 13);
    constexpr qreal width = 300;
    // The height of a single line in the same font is the unit for all the expectations below, so
    // the test does not depend on which font the machine has.
    const qreal oneLine = AttributedText(QStringLiteral("line one"), attributes).height(width);
    // Words without descenders, so that drawn lines never touch.
    const QString wrapping = QStringLiteral("one two three four five nine ten eleven one two three four five");
    // A precondition and not the subject of the test: the third case counts on this text taking
    // exactly two lines at 300, so a font that breaks it differently stops the test here.
    ASSERT_NEAR(AttributedText(wrapping, attributes).height(width), 2 * oneLine, 1) << "wraps once at this width";

    struct Case {
        const char *name;
        QString text;
        // Measured and drawn lines are separate because an empty line takes up height but leaves
        // no dark pixels.
        int measuredLines;
        int drawnLines;
    };
    // The second case measures 3 lines and draws 2. In the third, the wrapping text takes 2 lines
    // and the short one after the line feed makes 3.
    const QList<Case> cases = {
        {"three lines", QStringLiteral("line one\nline two\nline three"), 3, 3},
        {"an empty line between", QStringLiteral("line one\n\nline three"), 3, 2},
        {"a wrapping line and a short one", wrapping + QStringLiteral("\nline three"), 3, 3},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const AttributedText text(testCase.text, attributes);
        EXPECT_NEAR(text.height(width), testCase.measuredLines * oneLine, 1);
        EXPECT_EQ(darkTextLines(drawnText(text, width)), testCase.drawnLines);
    }

    // A match on the third line is highlighted there.
    AttributedText highlighted(QStringLiteral("line one\nline two\nline three"), attributes);
    // Given in capitals although the text is in lower case: the search ignores case here as well.
    highlighted.highlightOccurrences(QStringLiteral("THREE"), QColor(Qt::yellow));
    const QImage picture = drawnText(highlighted, width);
    int firstHighlighted = -1;
    // Scans from the top and stops at the first row with a pure yellow pixel. The outer condition
    // is needed because the break leaves only the inner loop.
    for (int y = 0; y < picture.height() && firstHighlighted < 0; ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if (picture.pixel(x, y) == QColor(Qt::yellow).rgb()) {
                firstHighlighted = y;
                break;
            }
        }
    }
    // The third line starts two line heights down, less one pixel for rounding: with a line of 17
    // the first yellow row must be 33 or lower. If nothing is highlighted the value stays -1 and
    // the check fails.
    EXPECT_GE(firstHighlighted, int(2 * oneLine) - 1);
}

// A comment is laid out once and drawn many times: a change of what lays it
// out gives a new layout, a change of what is only drawn keeps it.
TEST(CommentTableCellsTest, AKeptLayoutServesItsTextUntilTextFontStyleOrWidthChanges)
{
    const QString wrapping = QStringLiteral("one two three four five nine ten eleven one two three four five");
    const AttributedText text(wrapping, UIHelper::commentAttributes(false, false, 13));
    constexpr qreal width = 300;
    struct Case {
        const char *change;
        // Changes one thing about the text, the width or the line mode. All three are passed by
        // reference, so each case touches only what its name says.
        std::function<void(AttributedText &, qreal &, LaidOutText::Lines &)> apply;
        // False only for no change, a highlight and the foreground colour. None of these moves a
        // glyph, so the kept layout still fits.
        bool laidOutAgain;
    };
    const QList<Case> cases = {
        {"nothing", [](AttributedText &, qreal &, LaidOutText::Lines &) {}, false},
        {"a highlight", [](AttributedText &t, qreal &, LaidOutText::Lines &) {
             t.highlightOccurrences(QStringLiteral("FIVE"), QColor(Qt::yellow));
         }, false},
        {"the colour", [](AttributedText &t, qreal &, LaidOutText::Lines &) { t.attributes.foregroundColor = Qt::red; },
         false},
        {"the width", [](AttributedText &, qreal &w, LaidOutText::Lines &) { w = 500; }, true},
        {"the font size", [](AttributedText &t, qreal &, LaidOutText::Lines &) {
             t.attributes = UIHelper::commentAttributes(false, false, 20);
         }, true},
        {"bold", [](AttributedText &t, qreal &, LaidOutText::Lines &) { t.attributes.font.setBold(true); }, true},
        {"the text", [](AttributedText &t, qreal &, LaidOutText::Lines &) { t.text += QStringLiteral(" x2"); }, true},
        {"the paragraph style", [](AttributedText &t, qreal &, LaidOutText::Lines &) {
             t.attributes.paragraphStyle.setAlignment(Qt::AlignRight);
         }, true},
        {"one line", [](AttributedText &, qreal &, LaidOutText::Lines &l) { l = LaidOutText::Lines::one; }, true},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.change);
        TextLayoutCache cache(8);
        // The test holds on to this layout. If the cache drops it, its memory is not freed, so a
        // new layout cannot turn up at the same address and be taken for the old one.
        const std::shared_ptr<const LaidOutText> first = cache.laidOut(7, text, width);
        AttributedText changed = text;
        qreal changedWidth = width;
        LaidOutText::Lines lines = LaidOutText::Lines::wrapped;
        testCase.apply(changed, changedWidth, lines);
        // The same key as before: the key alone must not be enough for a hit, and the cache has to
        // compare what the layout was made from.
        const std::shared_ptr<const LaidOutText> second = cache.laidOut(7, changed, changedWidth, lines);
        // Compares pointers and not contents, since the question is whether the same object was
        // returned.
        EXPECT_EQ(second != first, testCase.laidOutAgain);
        // height() of the text measures it wrapped at the width, so the one-line case has nothing
        // to be compared with.
        if (lines == LaidOutText::Lines::wrapped) {
            EXPECT_EQ(second->height(), changed.height(changedWidth)) << "measures the text as it is now";
        }
    }

    // Highlights are drawn from a kept layout.
    TextLayoutCache cache(8);
    AttributedText highlighted = text;
    highlighted.highlightOccurrences(QStringLiteral("nine"), QColor(Qt::yellow));
    const std::shared_ptr<const LaidOutText> kept = cache.laidOut(1, text, width);
    // The layout was made from the text without a highlight and is returned for the highlighted
    // one too. That is why draw is handed the highlighted text separately.
    ASSERT_EQ(cache.laidOut(1, highlighted, width), kept);
    QImage picture(int(width), int(kept->height()), QImage::Format_RGB32);
    picture.fill(Qt::white);
    {
        // In a block of its own so that the painter is finished before the pixels are read.
        QPainter painter(&picture);
        kept->draw(&painter, QRectF(0, 0, width, picture.height()), highlighted, QColor(Qt::black));
    }
    int yellow = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x)
            yellow += picture.pixel(x, y) == QColor(Qt::yellow).rgb() ? 1 : 0;
    }
    EXPECT_GT(yellow, 0);

    // Bounded: the layout used least recently goes first.
    TextLayoutCache small(2);
    const std::shared_ptr<const LaidOutText> one = small.laidOut(1, text, width);
    const std::shared_ptr<const LaidOutText> two = small.laidOut(2, text, width);
    // More than a check: this use makes layout 1 the more recent of the two, so layout 2 is the
    // one to go when a third arrives.
    EXPECT_EQ(small.laidOut(1, text, width), one);
    small.laidOut(3, text, width);
    // The cache was given room for 2, so adding the third layout pushed one out instead of growing
    // the cache.
    EXPECT_EQ(small.count(), 2);
    EXPECT_EQ(small.laidOut(1, text, width), one);
    // The dropped layout is still held in two, so the one made now has to be another object.
    EXPECT_NE(small.laidOut(2, text, width), two);
}

TEST(CommentTableCellsTest, ACommentOfThreeLinesTakesThreeLinesInTheTable)
{
    Harness harness(QSize(980, 480));
    harness.connectTo();
    const QString threeLines = QStringLiteral("line one\nline two\nline three");
    harness.receive(Harness::makeChat(QStringLiteral("こんばんは〜"), QStringLiteral("a:AbCd"), Premium::ippan, 1));
    harness.receive(Harness::makeChat(threeLines, QStringLiteral("a:AbCd"), Premium::ippan, 2));
    harness.receive(Harness::makeChat(QStringLiteral("一行目のコメントです\n二行目も読めます\n三行目まで表示されます"),
                                      QStringLiteral("a:EfGh"), Premium::premium, 3));
    harness.receive(Harness::makeChat(QStringLiteral("わこつ"), QStringLiteral("a:IjKl"), Premium::ippan, 4));
    Harness::settle();
    const int row = int(harness.rowTexts().indexOf(threeLines));
    ASSERT_GE(row, 0);

    const Message message = *harness.view->tableModel()->message(row);
    // Takes the attributes of the row itself, so the reference line has the same font and weight
    // as the comment it is compared with.
    const AttributedText oneLine(QStringLiteral("line one"),
                                 harness.view->commentTextAndAttributes(message).attributes);
    const double lineHeight = oneLine.height(harness.table()->columnWidth(CommentTableColumn::comment));
    // One pixel of tolerance, because the row height is a whole number and three times the
    // measured line need not be.
    EXPECT_NEAR(harness.table()->rowHeight(row), 3 * lineHeight, 1);
    // visualRect answers in the viewport's coordinates, so the cell has to be grabbed from the
    // viewport and not from the table around it.
    const QRect cell = harness.table()->visualRect(harness.view->tableModel()->index(row, CommentTableColumn::comment));
    EXPECT_EQ(darkTextLines(harness.table()->viewport()->grab(cell).toImage()), 3);

    EXPECT_FALSE(saveScreenshot(harness.view->grab().toImage(), QStringLiteral("comment-three-lines")).isEmpty());
}

TEST(CommentTableCellsTest, CopyTakesTheSelectedRowsInOrderOneLineEach)
{
    Harness harness;
    harness.view->changeEnableDebugMessage(true);
    Harness::settle();
    harness.view->logSystemMessageToTable(QStringLiteral("one"));
    // The three equal lines fold into a single row, so the table holds one, trace x3 and three as
    // rows 0 to 2.
    for (int i = 0; i < 3; ++i)
        harness.view->logDebugMessageToTable(QStringLiteral("trace"));
    harness.view->logSystemMessageToTable(QStringLiteral("three"));
    Harness::settle();
    // Rows chosen in the table, copied with the standard key.
    QItemSelectionModel *selection = harness.table()->selectionModel();
    // Selected from the bottom up, to show that the copied order comes from the table and not from
    // the order of selection.
    for (int row : {2, 0})
        selection->select(harness.view->tableModel()->index(row, 0),
                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Key events go to the widget in focus, so the shortcut could miss the table without this.
    harness.table()->setFocus();
    QTest::keySequence(harness.table(), QKeySequence::Copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("one\nthree"));
    // Out of order and with row 7, which does not exist. The rows come out sorted and the missing
    // one is left out without an empty line.
    harness.view->copySelectedRows({2, 0, 1, 7});
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("one\ntrace x3\nthree"));
    // A marker text: when no requested row exists, the clipboard has to keep what it held and must
    // not be emptied.
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    harness.view->copySelectedRows({9});
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
}

TEST(CommentTableCellsTest, StrayRowsAndStoredColoursOfAnotherFormShowNothingWrong)
{
    Harness harness;
    // A colour text that some other writer left in the store.
    sqlite3 *database = nullptr;
    // The harness is built first, because the insert below needs its database file with the
    // handle_names table already in it.
    ASSERT_EQ(sqlite3_open(qPrintable(harness.directory.filePath(QStringLiteral("HandleNames.sqlite"))), &database),
              SQLITE_OK);
    // The colour is a name instead of the # form that the store writes itself. The row belongs to
    // co1 and user 555, so the comment received below looks it up.
    EXPECT_EQ(sqlite3_exec(database,
                           "insert into handle_names values ('co1', '555', null, 0, 'red', 0, null, null, null)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(database);
    harness.connectTo();
    harness.view->nicoManagerDidReceiveChat(harness.session, Harness::makeChat(QStringLiteral("hi"), QStringLiteral("555")));
    Harness::settle();
    TableCellView *cell = harness.view->cellView(CommentTableColumn::comment);
    QImage canvas(200, 40, QImage::Format_ARGB32);
    QPainter painter(&canvas);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 200, 40);
    cell->paint(&painter, option, harness.view->tableModel()->index(harness.rowCount() - 1, CommentTableColumn::comment));
    // The text is drawn as usual, and the unreadable colour counts as no colour, without an error
    // and without a replacement.
    EXPECT_EQ(static_cast<CommentTableCellView *>(cell)->commentText().text, QStringLiteral("hi"));
    EXPECT_FALSE(cell->backgroundColor());

    // The store folds a repeated debug line into a row the table was never told of.
    harness.view->changeEnableDebugMessage(true);
    Harness::settle();
    {
        // Writes to the store under its lock and skips the call that tells the model, so the store
        // is now one row ahead of the table.
        const MessageContainer::Lock lock = harness.container->lock();
        harness.container->appendMessage(
            Message{harness.container->messageNo(), DebugMessage{QStringLiteral("stray"), 1}, harness.now});
    }
    const int rows = harness.rowCount();
    // Equals the store's last line, so it raises that line's count to 2 instead of adding a row.
    // The table knows no such row to update and has to leave its own rows as they are.
    harness.view->logDebugMessageToTable(QStringLiteral("stray"));
    Harness::settle();
    EXPECT_EQ(harness.rowCount(), rows);
    EXPECT_FALSE(harness.rowTexts().contains(QStringLiteral("stray x2")));
    // The next row brings the table up to the store again.
    harness.view->logSystemMessageToTable(QStringLiteral("next"));
    Harness::settle();
    // Rows from the old count on: the folded line arrives with its count of 2, ahead of the new
    // system line, so nothing was lost or shown twice.
    EXPECT_EQ(harness.rowTexts().mid(rows), (QStringList{QStringLiteral("stray x2"), QStringLiteral("next")}));
}

TEST(CommentTableCellsTest, PicturesThatDoNotLoadLeaveThePlaceholder)
{
    FakeHttpServer server;
    server.on("GET", "/icon.jpg").always(FakeHttpResponse::status(404));
    server.on("GET", "/gift.png").always(FakeHttpResponse::status(500));
    Harness harness;
    IconTableCellView icon;
    icon.setImageDownloader(harness.images.get());
    CommentTableCellView comment;
    comment.setImageDownloader(harness.images.get());

    icon.configure(IconType::user(server.url("/icon.jpg")));
    ASSERT_TRUE(icon.iconImage()) << "the placeholder shows while the icon loads";
    comment.configure(std::nullopt, server.url("/gift.png"));
    // The icon is tried again three times a second apart; the gift once.
    ASSERT_TRUE(waitUntil([&] {
        // Each retry is scheduled only after the previous attempt has failed, so time is moved on
        // inside the condition, once per check, and not in one jump beforehand.
        harness.scheduler->advance(1);
        // One request for the gift, one first attempt for the icon, and then the icon's retries.
        // With the three retries this makes 5.
        return server.requests().size() >= 1 + 1 + IconTableCellView::maximumRetryCount;
    }));
    // Five more seconds than needed, in which a further retry would show up in the count checked
    // below.
    for (int i = 0; i < 5; ++i)
        harness.advance(1);
    // Drawing the cells again asks nothing more of the server.
    icon.configure(IconType::user(server.url("/icon.jpg")));
    ASSERT_TRUE(icon.iconImage());
    // After the last failure the cell still shows the default user picture and does not go blank.
    EXPECT_EQ(*icon.iconImage(), Images::image(QStringLiteral("DefaultUserImage")));
    comment.configure(std::nullopt, server.url("/gift.png"));
    // The gift's place stays visible though its picture never came, so hidden and not loaded are
    // separate states. Only a row without a gift address hides it, as checked at the end.
    EXPECT_FALSE(comment.isGiftImageHidden());
    EXPECT_FALSE(comment.giftImage());
    EXPECT_EQ(comment.commentText().text, QStringLiteral("-"));
    Harness::settle();
    // The same total as before the cells were configured again: a picture that failed for good is
    // remembered as such.
    EXPECT_EQ(server.requests().size(), 1 + 1 + IconTableCellView::maximumRetryCount);
    comment.configure(std::nullopt, std::nullopt);
    EXPECT_TRUE(comment.isGiftImageHidden());
    icon.configure(IconType::none());
    EXPECT_FALSE(icon.iconImage());
}

QImage pictureOf(const QColor &color)
{
    // A coloured square with a white disc, so an icon in the screenshot can be recognised and told
    // from the default picture.
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(color);
    QPainter painter(&image);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRect(16, 10, 32, 32));
    return image;
}

void fillWindow(Harness &harness, const QUrl &giftImageUrl)
{
    // Comments dated as they arrive.
    const auto comment = [&harness](const QString &text, const QString &userId, Premium premium, int64_t no) {
        Chat chat = Harness::makeChat(text, userId, premium, no);
        // Reads the harness's clock through the captured reference at each call, so comments made
        // later in this function carry later dates.
        chat.date = harness.now;
        return chat;
    };
    Live live = Harness::makeLive();
    live.title = QStringLiteral("深夜のまったり雑談配信 〜初見さん歓迎〜");
    harness.connectTo(live);
    harness.view->nicoManagerDidReceiveStatistics(harness.session, 12345, 6789, 1500, 300);
    harness.view->rankingManagerDidUpdateRank(7, QDateTime(QDate(2026, 5, 1), QTime(21, 5), Qt::LocalTime));
    // Each of the first three users shows something different: 1001 has a handle name, 1002 a
    // colour and 1003 only a cached nickname. User 1004 has none of these.
    harness.handleNames->setHandleName(QStringLiteral("たろう"), QStringLiteral("1001"), QStringLiteral("co1"));
    harness.handleNames->setColor(QColor(0xFF, 0xF0, 0xC0), QStringLiteral("1002"), QStringLiteral("co1"));
    harness.session->cachedNames.insert(QStringLiteral("1003"), QStringLiteral("はなこ"));

    QList<Chat> history;
    const QStringList texts = {QStringLiteral("こんばんは〜"), QStringLiteral("初見です@たろう"),
                               QStringLiteral("わこつ"), QStringLiteral("今日は何の話？"),
                               QStringLiteral("8888888"), QStringLiteral("wwwwww")};
    // Ids repeat every 4 comments, from 1001 to 1004, and texts every 6, so the same user appears
    // with different texts. The numbers run from 1 to 30.
    for (int i = 0; i < 30; ++i)
        history << Harness::makeChat(texts[i % texts.size()], QString::number(1001 + i % 4), Premium::ippan, i + 1);
    harness.view->nicoManagerDidReceiveHistory(harness.session, history, true);
    // A few minutes of comments from a growing then shrinking crowd fill
    // the active-user chart.
    int64_t no = 30;
    // The number of different users per round rises to 12 and falls again. Together the rounds add
    // 47 comments, which takes the numbering from 30 to 77.
    for (const int users : {3, 6, 9, 12, 10, 7}) {
        for (int user = 0; user < users; ++user) {
            // Every comment is 5 s later than the one before, so the first round spans 15 s and
            // the fourth a full minute.
            harness.now = harness.now.addSecs(5);
            harness.view->nicoManagerDidReceiveChat(
                harness.session,
                comment(texts[user % texts.size()], QString::number(1100 + user * 7 + users), Premium::ippan, ++no));
        }
        Harness::settle();
        harness.advance(5);
    }

    Chat caster = comment(QStringLiteral("みなさんこんばんは！今日もゆっくりしていってね"),
                                    QStringLiteral("99"), Premium::caster, ++no);
    Chat storeRoom = comment(QStringLiteral("立ち見から失礼します"), QStringLiteral("a:AbCdEf"),
                                       Premium::ippan, ++no);
    storeRoom.roomPosition = RoomPosition::storeA;
    Chat longComment = comment(
        QStringLiteral("長いコメントは折り返して表示されます。列の幅に合わせて行の高さが変わり、"
                       "最後まで読めるようになっています。"),
        QStringLiteral("1004"), Premium::premium, ++no);
    // Number 0 leaves the number cell empty, and the counter is not advanced, so the viewers'
    // numbers have no gap around the gift and the ad.
    Chat gift = comment(QStringLiteral("🎁 たろうさんがギフト「花束」を贈りました"), QStringLiteral("1001"),
                                  Premium::system, 0);
    gift.chatType = ChatType::gift(giftImageUrl);
    Chat ad = comment(QStringLiteral("📣 はなこさんが広告しました"), QStringLiteral("1003"),
                                Premium::system, 0);
    ad.chatType = ChatType::nicoad();
    // The order matters to the caller: user 1002's comment comes last, the ad before it and the
    // gift two rows above the end.
    for (const Chat &chat : {caster, storeRoom, longComment, gift, ad,
                             comment(QStringLiteral("ありがとう！"), QStringLiteral("1002"), Premium::ippan, ++no)})
        harness.view->nicoManagerDidReceiveChat(harness.session, chat);
    Harness::settle();
}

TEST(CommentTableCellsTest, AFilledWindowLooksRight)
{
    FakeHttpServer server;
    server.on("GET", "/icons/1001.jpg").always(FakeHttpResponse::bytes(200, pngOf(pictureOf(QColor(0x3C, 0x8D, 0xDD))), "image/png"));
    server.on("GET", "/icons/1002.jpg").always(FakeHttpResponse::bytes(200, pngOf(pictureOf(QColor(0xE0, 0x70, 0x40))), "image/png"));
    // User 1003's icon is missing on purpose, so the picture shows the placeholder next to loaded
    // icons.
    server.on("GET", "/icons/1003.jpg").always(FakeHttpResponse::status(404));
    server.on("GET", "/gifts/flower.png").always(FakeHttpResponse::bytes(200, pngOf(pictureOf(QColor(0xE5, 0x44, 0x4F))), "image/png"));
    Harness harness(QSize(980, 720));
    // Set before the window is filled, so that the icon addresses already point at the local
    // server when the first rows are drawn.
    harness.session->iconBase = server.origin() + QStringLiteral("/icons/");
    fillWindow(harness, server.url(QStringLiteral("/gifts/flower.png")));
    // Wait for the pictures: a cell of the last row's user draws its icon.
    const int lastRow = harness.rowCount() - 1;
    // Follows from the order in which fillWindow sends its last comments: gift, ad, then the
    // ordinary one.
    const int giftRow = lastRow - 2;
    auto *icon = static_cast<IconTableCellView *>(harness.view->cellView(CommentTableColumn::icon));
    auto *giftComment = static_cast<CommentTableCellView *>(harness.view->cellView(CommentTableColumn::comment));
    // The cells are painted again on every check, because painting is what starts a download and
    // picks up its result. The same cells also serve the other rows, so each has to be given its
    // row again before it is read.
    ASSERT_TRUE(waitUntil([&] {
        QImage canvas(400, 40, QImage::Format_ARGB32);
        QPainter painter(&canvas);
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 28, 28);
        icon->paint(&painter, option, harness.view->tableModel()->index(lastRow, CommentTableColumn::icon));
        option.rect = QRect(0, 0, 400, 40);
        giftComment->paint(&painter, option, harness.view->tableModel()->index(giftRow, CommentTableColumn::comment));
        return icon->iconImage() && *icon->iconImage() != Images::image(QStringLiteral("DefaultUserImage"))
            && giftComment->giftImage();
    }));
    Harness::settle();

    // Light, as the gift and the ad flash in; dark, once their flashes have faded.
    EXPECT_FALSE(saveScreenshot(harness.view->grab().toImage(), QStringLiteral("main-window-light")).isEmpty());
    // Half a second beyond the length of a flash, so the dark picture shows the rows in their
    // resting colours.
    harness.advance(MainViewController::flashDuration + 0.5);
    {
        AppearanceScope dark(true);
        // Lets the window take in the new palette before it is grabbed.
        Harness::settle();
        EXPECT_FALSE(saveScreenshot(harness.view->grab().toImage(), QStringLiteral("main-window-dark")).isEmpty());
    }
    // Through all the arriving comments, the loaded pictures and the change of palette, the table
    // has stayed scrolled to its last row.
    EXPECT_EQ(harness.distanceFromEnd(), 0);
}

} // namespace
