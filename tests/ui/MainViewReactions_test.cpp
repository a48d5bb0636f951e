// A real main window driven through its session's reactions.

#define QTEST_QPA_MOUSE_HANDLING

#include "MainViewHarness.h"
#include "TableClicks.h"

#include "FakeHttpServer.h"
#include "LogCapture.h"
#include "Screenshot.h"
#include "ShownText.h"
#include "TestPictures.h"
#include "ToolTipHover.h"

#include "Controllers/CustomView/ElidingLabel.h"
#include "Controllers/CustomView/LiveThumbnailImageView.h"
#include "Images.h"

#include "L10n.h"
#include "Managers/NicoManager/NicoError.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QChartView>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QSignalSpy>
#include <QValueAxis>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <thread>

namespace {

using Harness = MainViewHarness;

// Settles after the switch, so rows that it adds or takes away are in place before the caller
// reads the table. Debug texts logged while the switch is off leave no row, so tests turn it on
// before the reaction they watch.
void setDebugRowsShown(Harness &harness, bool shown)
{
    harness.view->changeEnableDebugMessage(shown);
    Harness::settle();
}

// The running flags of the three background helpers that a connection starts and stops. The test
// table fills it by position, so the order thumbnail, kusa, ranking must match both the table and
// runningServices.
struct Services {
    bool thumbnail;
    bool kusa;
    bool ranking;
};

Services runningServices(const Harness &harness)
{
    return {harness.thumbnails->running, harness.kusa->running, harness.ranking.running};
}

// The connection state as a user would read it from the widgets, kept apart from the view's own
// connectedToLive and connectingToLive flags so that the two can be checked against each other.
enum class Status { disconnected, connecting, connected };

// Works the state out from the widgets and, on the way, expects the other widgets to agree with
// it. A half-updated window, such as disabled fields with a still progress indicator, therefore
// fails here even if the returned state matches.
Status shownStatus(const Harness &harness)
{
    const MainViewController &view = *harness.view;
    // Both the address field and the grab button have to be enabled. If just one is disabled, the
    // window counts as connecting and the expectations below apply to it.
    const bool fieldEnabled = view.liveUrlTextField()->isEnabled() && view.grabUrlButton()->isEnabled();
    // The connect button has to stay usable in every state, because while connecting or connected
    // it is the button that stops.
    EXPECT_TRUE(view.connectButton()->isEnabled());
    // The disabled fields are what marks connecting. The stop icon alone could not tell, since a
    // connected window shows it too.
    if (!fieldEnabled) {
        EXPECT_EQ(view.connectButtonImageName(), QStringLiteral("stop_black"));
        EXPECT_TRUE(view.isProgressIndicatorAnimating());
        return Status::connecting;
    }
    EXPECT_FALSE(view.isProgressIndicatorAnimating());
    return view.connectButtonImageName() == QStringLiteral("stop_black") ? Status::connected : Status::disconnected;
}

// Where a reaction finds the window.
enum class Given { idle, connecting, connected };

// Reaches a state by replaying the session's own reactions rather than by setting flags, so the
// rows they write stay in the table. A case starting from connecting already has the prepared row,
// and one starting from connected has the connected row as well.
void bringTo(Harness &harness, Given given)
{
    if (given == Given::idle)
        return;
    // The session must hold the program before the view hears of it, because the view reads the
    // current program back from the session, for instance to compute the elapsed time.
    harness.session->currentLive = Harness::makeLive();
    harness.view->nicoManagerWillPrepareLive(harness.session);
    harness.view->nicoManagerDidPrepareLive(harness.session, QStringLiteral("viewer"), Harness::makeLive(),
                                            NicoConnectContext::normal());
    // Connected is reached through connecting, so both earlier reactions have run by now.
    if (given == Given::connected)
        harness.view->nicoManagerDidConnectToLive(harness.session, NicoConnectContext::normal());
    Harness::settle();
}

// One line of the table: a starting state, the reaction to send and everything the window should
// show afterwards. The rows are the whole table, including those that bringTo wrote.
struct ReactionCase {
    const char *name;
    Given given;
    // Takes the view and the session as arguments instead of capturing them, because the cases are
    // built before any harness exists.
    std::function<void(MainViewController &, NicoManagerType *)> reaction;
    QStringList rows;
    bool connected;
    bool connecting;
    Status status;
    Services services;
};

// Runs each reaction in a window of its own and compares rows, flags, widgets and services
// together. A change to one reaction often moves several of these at once, so a new reaction needs
// an expected value for each.
TEST(MainViewReactionsTest, EachReactionSetsRowsFlagsStatusAndServices)
{
    // Captured by value in the cases that need it, so the stored functions do not depend on this
    // local.
    const auto error = [](NicoError::Case which) { return NicoError::make(which); };
    const QString prepared = L10n::preparedLive(QStringLiteral("viewer"));
    const QList<ReactionCase> cases = {
        {"will prepare", Given::idle,
         [](MainViewController &view, NicoManagerType *session) { view.nicoManagerWillPrepareLive(session); },
         {}, false, true, Status::connecting, {false, false, false}},
        {"prepared", Given::idle,
         [](MainViewController &view, NicoManagerType *session) {
             // The announcement comes first, as in a real session. The case before this one shows
             // that it alone starts no service and writes no row; the prepared reaction does both.
             view.nicoManagerWillPrepareLive(session);
             view.nicoManagerDidPrepareLive(session, QStringLiteral("viewer"), Harness::makeLive(),
                                            NicoConnectContext::normal());
         },
         {prepared}, false, true, Status::connecting, {true, true, true}},
        {"first data", Given::connecting,
         [](MainViewController &view, NicoManagerType *session) {
             view.nicoManagerDidConnectToLive(session, NicoConnectContext::normal());
         },
         {prepared, L10n::connectedToLive()}, true, false, Status::connected, {true, true, true}},
        {"second first data", Given::connected,
         [](MainViewController &view, NicoManagerType *session) {
             // The window is already connected, so the repeated first data adds no row. The same
             // context sent to a connecting window, in the stream reconnect case below, does add
             // the reconnected row.
             view.nicoManagerDidConnectToLive(session, NicoConnectContext::reconnect(NicoReconnectReason::ndgr));
         },
         {prepared, L10n::connectedToLive()}, true, false, Status::connected, {true, true, true}},
        {"first data of a quiet reconnect", Given::connecting,
         [](MainViewController &view, NicoManagerType *session) {
             // The reason in the context decides on the row: after noPong the state changes to
             // connected without a message, while ndgr announces the reconnect.
             view.nicoManagerDidConnectToLive(session, NicoConnectContext::reconnect(NicoReconnectReason::noPong));
         },
         {prepared}, true, false, Status::connected, {true, true, true}},
        {"first data of a stream reconnect", Given::connecting,
         [](MainViewController &view, NicoManagerType *session) {
             view.nicoManagerDidConnectToLive(session, NicoConnectContext::reconnect(NicoReconnectReason::ndgr));
         },
         {prepared, L10n::reconnected()}, true, false, Status::connected, {true, true, true}},
        {"program closed", Given::connected,
         [](MainViewController &view, NicoManagerType *session) {
             view.nicoManagerDidDisconnect(session, NicoDisconnectContext::normal());
         },
         {prepared, L10n::connectedToLive(), L10n::liveClosed()}, false, false, Status::disconnected,
         {false, false, false}},
        {"connection failed", Given::connecting,
         [](MainViewController &view, NicoManagerType *session) {
             view.nicoManagerDidDisconnect(session, NicoDisconnectContext::failure());
         },
         {prepared, L10n::commentConnectionFailed()}, false, false, Status::disconnected, {false, false, false}},
        {"disconnect for a reconnect", Given::connected,
         [](MainViewController &view, NicoManagerType *session) {
             // A disconnect that leads to a reconnect moves the window back to connecting, not to
             // disconnected. The services keep running and this reaction itself writes no row.
             view.nicoManagerDidDisconnect(session, NicoDisconnectContext::reconnect(NicoReconnectReason::noTexts));
         },
         {prepared, L10n::connectedToLive()}, false, true, Status::connecting, {true, true, true}},
        {"disconnect while idle", Given::idle,
         [](MainViewController &view, NicoManagerType *session) {
             // With nothing connected there is nothing to close, so no closing row may appear.
             view.nicoManagerDidDisconnect(session, NicoDisconnectContext::normal());
         },
         {}, false, false, Status::disconnected, {false, false, false}},
        {"transport failure", Given::connecting,
         [error](MainViewController &view, NicoManagerType *session) {
             // The wrapped error is unpacked for the message: the row equals that of the plain
             // internal failure in the next case.
             view.nicoManagerDidFailToPrepareLive(session, NicoError::transport(error(NicoError::Case::internal)));
         },
         {prepared, L10n::failedToPrepareLive(L10n::errorInternal())}, false, false, Status::disconnected,
         {false, false, false}},
        {"internal failure", Given::connecting,
         [error](MainViewController &view, NicoManagerType *session) {
             view.nicoManagerDidFailToPrepareLive(session, error(NicoError::Case::internal));
         },
         {prepared, L10n::failedToPrepareLive(L10n::errorInternal())}, false, false, Status::disconnected,
         {false, false, false}},
        {"program not started", Given::idle,
         [error](MainViewController &view, NicoManagerType *session) {
             // The failure arrives without any preparation before it. The row still has to appear,
             // and the window must stay disconnected rather than get stuck in connecting.
             view.nicoManagerDidFailToPrepareLive(session, error(NicoError::Case::notStarted));
         },
         {L10n::failedToPrepareLive(L10n::errorLiveNotStarted())}, false, false, Status::disconnected,
         {false, false, false}},
        {"no message server", Given::idle,
         [error](MainViewController &view, NicoManagerType *session) {
             view.nicoManagerDidFailToPrepareLive(session, error(NicoError::Case::noMessageServerInfo));
         },
         {L10n::failedToPrepareLive(L10n::errorNoMessageServerInfo())}, false, false, Status::disconnected,
         {false, false, false}},
        {"reconnecting", Given::connected,
         [](MainViewController &view, NicoManagerType *session) {
             view.nicoManagerDidDisconnect(session, NicoDisconnectContext::reconnect(NicoReconnectReason::noPong));
             // Here the row about reconnecting is written. The state and services already stand as
             // the disconnect before it left them.
             view.nicoManagerWillReconnect(session, NicoReconnectReason::noPong);
         },
         {prepared, L10n::connectedToLive(), L10n::commentReconnecting()}, false, true, Status::connecting,
         {true, true, true}},
        {"history progress and rate limit", Given::idle,
         [](MainViewController &view, NicoManagerType *session) {
             // Both reports are messages and nothing more: sent to an idle window they add their
             // rows but leave flags, widgets and services alone.
             view.nicoManagerDidReceiveHistoryProgress(session, 1200, 40);
             view.nicoManagerDidWaitForRateLimit(session);
         },
         {L10n::receivingComments(1200, 40), L10n::commentRateLimitWaiting()}, false, false, Status::disconnected,
         {false, false, false}},
    };

    for (const ReactionCase &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A new harness per case keeps rows, flags and running services of one reaction from
        // leaking into the next.
        Harness harness;
        bringTo(harness, testCase.given);
        testCase.reaction(*harness.view, harness.session);
        // Rows may reach the table later than the call that caused them, so everything pending has
        // to run before the comparison.
        Harness::settle();
        // Comparing the whole list also catches an extra row, a doubled one or a wrong order.
        EXPECT_EQ(harness.rowTexts(), testCase.rows);
        EXPECT_EQ(harness.view->connectedToLive(), testCase.connected);
        EXPECT_EQ(harness.view->connectingToLive(), testCase.connecting);
        EXPECT_EQ(shownStatus(harness), testCase.status);
        const Services services = runningServices(harness);
        EXPECT_EQ(services.thumbnail, testCase.services.thumbnail);
        EXPECT_EQ(services.kusa, testCase.services.kusa);
        EXPECT_EQ(services.ranking, testCase.services.ranking);
    }
}

// Follows one program through connect and disconnect, checking what the window's delegate is told,
// what the header shows and which program id the helpers receive.
TEST(MainViewReactionsTest, PreparingTellsTheWindowAndFillsTheHeader)
{
    Harness harness;
    harness.connectTo();
    // The first data applies the speak switch, which is off.
    EXPECT_EQ(harness.delegate.events,
              (QStringList{QStringLiteral("prepared(番組タイトル,放送者)"), QStringLiteral("speech(0)")}));
    EXPECT_EQ(harness.view->liveTitleLabel()->text(), QStringLiteral("番組タイトル"));
    EXPECT_EQ(harness.view->providerNameLabel()->text(), QStringLiteral("放送者"));
    // Comparing the whole list also proves that the helper was started once, not once for the
    // preparation and again for the first data.
    EXPECT_EQ(harness.thumbnails->starts, QStringList{QStringLiteral("lv100000001")});
    EXPECT_EQ(harness.ranking.registrations, QStringList{QStringLiteral("lv100000001")});
    // This is the moment of connecting, taken from the harness's clock, and not the time the
    // program began. The default program began ten minutes earlier, as the timer test shows.
    EXPECT_EQ(harness.view->liveStartedDate(), harness.now);

    harness.view->nicoManagerDidDisconnect(harness.session, NicoDisconnectContext::normal());
    Harness::settle();
    EXPECT_EQ(harness.delegate.events.last(), QStringLiteral("clearTitleMarks"));
    // The header keeps the last program.
    EXPECT_EQ(harness.view->liveTitleLabel()->text(), QStringLiteral("番組タイトル"));
    // The view keeps its program after the disconnect too, in line with the header that still
    // displays it.
    ASSERT_TRUE(harness.view->live());
}

// The names come from outside and may be long or contain markup. The test checks three things: the
// header does not widen the window, the labels elide, and the tips show the typed characters
// instead of rendering them.
TEST(MainViewReactionsTest, ALongTitleAndProviderNameFitTheWindowAndShowInFullInPlainTextTips)
{
    Harness harness;
    Live live = Harness::makeLive();
    // The tags make the text look like rich text. A tip that let Qt guess the format would swallow
    // them and show bold letters, so the comparison with the typed text would fail.
    live.title = QStringLiteral("<b>長い番組</b> & ") + QString(QStringLiteral("とても長いタイトル ")).repeated(30);
    // The image tag goes a step further: rendered as rich text it would ask for a file, which the
    // list of loaded resources would reveal.
    live.programProvider.name = QStringLiteral("<img src=\"/nonexistent/provider.png\"> ") + QString(QStringLiteral("放送者")).repeated(60);
    harness.connectTo(live);

    // The header asks for no more room than the window's own minimum.
    EXPECT_LE(harness.view->minimumSizeHint().width(), harness.view->minimumWidth());
    // The long texts must not have stretched the window beyond the harness's width either.
    EXPECT_EQ(harness.view->width(), 900);
    struct Shown {
        const char *name;
        QLabel *label;
        QString typed;
    };
    for (const Shown &shown : {Shown{"title", harness.view->liveTitleLabel(), live.title},
                               Shown{"provider", harness.view->providerNameLabel(), live.programProvider.name}}) {
        SCOPED_TRACE(shown.name);
        // The label's text stays complete even though less is painted. What is painted comes from
        // shownText, checked below.
        EXPECT_EQ(shown.label->text(), shown.typed);
        // Makes sure the text really is too wide for its label; otherwise the check for the
        // ellipsis would have no ground.
        EXPECT_LT(shown.label->width(), shown.label->fontMetrics().horizontalAdvance(shown.typed));
        auto *eliding = qobject_cast<ElidingLabel *>(shown.label);
        // Stops here if the label is of another class, since the next line dereferences the
        // pointer.
        ASSERT_TRUE(eliding);
        EXPECT_TRUE(eliding->shownText().endsWith(QStringLiteral("…"))) << eliding->shownText().toStdString();
        const ShownText tip = shownByGuessingFormat(hoverOver(shown.label).text);
        EXPECT_EQ(tip.text, shown.typed);
        // An empty list means that showing the tip requested no picture, not even the one named in
        // the provider's tag.
        EXPECT_EQ(tip.loadedResources, QStringList());
    }
    saveScreenshot(harness.view->grab().toImage(), QStringLiteral("header-long-title"));
}

// Title and provider show their own text as the tip, whereas the two points labels show what the
// figure means and not the figure itself.
TEST(MainViewReactionsTest, ThePointerOnEachLinkOfTheHeaderShowsItsTip)
{
    Harness harness;
    const Live live = Harness::makeLive();
    harness.connectTo(live);
    // Fills the points labels with real figures first. The arguments begin with visitors and
    // comments; the points follow.
    harness.view->nicoManagerDidReceiveStatistics(harness.session, 10, 20, 300, 4000);
    Harness::settle();
    struct Link {
        const char *name;
        QLabel *text;
        QString tip;
    };
    const Link links[] = {
        {"title", harness.view->liveTitleLabel(), live.title},
        {"provider", harness.view->providerNameLabel(), live.programProvider.name},
        {"ad points", harness.view->adPointsValueLabel(), L10n::adPoints()},
        {"gift points", harness.view->giftPointsLabel(), L10n::giftPoints()},
    };
    for (const Link &link : links) {
        SCOPED_TRACE(link.name);
        EXPECT_EQ(shownByGuessingFormat(hoverOver(link.text).text).text, link.tip);
    }
}

// Reads the diagnostic rows for a disconnect while idle, a stream reconnect and a final close. The
// exact wording is part of the expectation, so a changed message has to be changed here too.
TEST(MainViewReactionsTest, DebugRowsNameTheDisconnectTheRankingStateAndTheReconnectReason)
{
    Harness harness;
    setDebugRowsShown(harness, true);
    harness.view->nicoManagerDidDisconnect(harness.session, NicoDisconnectContext::failure());
    Harness::settle();
    // This has to be the single row: the ranking was not running, so no message about stopping it
    // may follow.
    EXPECT_EQ(harness.rowTexts(), QStringList{QStringLiteral("UI切断通知: context=failure, 接続表示=false, 接続準備中=false")});

    bringTo(harness, Given::connected);
    harness.view->nicoManagerDidDisconnect(harness.session, NicoDisconnectContext::reconnect(NicoReconnectReason::ndgr));
    harness.view->nicoManagerWillReconnect(harness.session, NicoReconnectReason::ndgr);
    Harness::settle();
    const QStringList rows = harness.rowTexts();
    // Checked by presence, not position, because ordinary rows are mixed in with the debug rows.
    EXPECT_TRUE(rows.contains(QStringLiteral("RankingManager started.")));
    // The flags in the message are those from before the disconnect took effect. That is why it
    // says connected although the window is leaving that state.
    EXPECT_TRUE(rows.contains(QStringLiteral("UI切断通知: context=reconnect(ndgr), 接続表示=true, 接続準備中=false")));
    EXPECT_EQ(rows.last(), QStringLiteral("Reconnecting... (NDGR interrupted)"));

    // The ranking kept running through the reconnect, so it is this final disconnect that stops it
    // and writes the last row.
    harness.view->nicoManagerDidDisconnect(harness.session, NicoDisconnectContext::normal());
    Harness::settle();
    EXPECT_EQ(harness.rowTexts().last(), QStringLiteral("RankingManager stopped."));
}

// Counts the timers pending in the harness's scheduler after each step. Two is right while a live
// program is prepared; four would mean that an old pair was left running, and zero is expected
// whenever it has ended.
TEST(MainViewReactionsTest, TimersRunFromEachPreparationToTheNextDisconnectAndNeverTwice)
{
    Harness harness;
    harness.connectTo();
    EXPECT_EQ(harness.scheduler->pendingCount(), 2) << "the elapsed-time and the active-user timer";
    // Moves the clock and lets due timers run. The default program began ten minutes before the
    // connect, so one second later the label reads 00:10:01.
    harness.advance(1);
    EXPECT_EQ(harness.view->elapsedTimeValueLabel()->text(), QStringLiteral("00:10:01"));

    // A reconnect stops both timers; the preparation that follows starts them again.
    harness.view->nicoManagerDidDisconnect(harness.session, NicoDisconnectContext::reconnect(NicoReconnectReason::ndgr));
    Harness::settle();
    EXPECT_EQ(harness.scheduler->pendingCount(), 0);
    // Time goes on while no timer is pending, so the label has to stay at its last value.
    harness.advance(5);
    EXPECT_EQ(harness.view->elapsedTimeValueLabel()->text(), QStringLiteral("00:10:01"));
    harness.view->nicoManagerDidPrepareLive(harness.session, QStringLiteral("viewer"), Harness::makeLive(),
                                            NicoConnectContext::reconnect(NicoReconnectReason::ndgr));
    EXPECT_EQ(harness.scheduler->pendingCount(), 2);
    EXPECT_EQ(harness.thumbnails->starts.size(), 1) << "the pollers keep running from the manual connect";

    // Another preparation without a disconnect between replaces the pair.
    harness.view->nicoManagerDidPrepareLive(harness.session, QStringLiteral("viewer"), Harness::makeLive(),
                                            NicoConnectContext::reconnect(NicoReconnectReason::ndgr));
    EXPECT_EQ(harness.scheduler->pendingCount(), 2);

    // A preparation that fails after the program was prepared stops them too.
    harness.view->nicoManagerDidFailToPrepareLive(harness.session, NicoError::make(NicoError::Case::noLiveInfo));
    Harness::settle();
    EXPECT_EQ(harness.scheduler->pendingCount(), 0);
    // The value itself does not matter here. It is remembered to show that ten more seconds leave
    // it unchanged.
    const QString stopped = harness.view->elapsedTimeValueLabel()->text();
    harness.advance(10);
    EXPECT_EQ(harness.view->elapsedTimeValueLabel()->text(), stopped);

    // A time-shift program has no timers; its elapsed time is unknown.
    harness.view->nicoManagerDidPrepareLive(harness.session, QStringLiteral("viewer"),
                                            Harness::makeLive(QStringLiteral("lv100000002"), true),
                                            NicoConnectContext::normal());
    Harness::settle();
    EXPECT_EQ(harness.scheduler->pendingCount(), 0);
    EXPECT_EQ(harness.view->elapsedTimeValueLabel()->text(), QStringLiteral("--:--:--"));
    EXPECT_EQ(harness.view->rankingValueLabel()->text(), QStringLiteral("---"));
    // The detector has no use in a time shift either: this normal preparation does not start it,
    // while the same one for a live program does.
    EXPECT_FALSE(harness.kusa->running);
}

// Covers a program that has not begun yet, the very start, an ordinary time and one beyond 99
// hours. For example 3723 seconds are 1 hour, 2 minutes and 3 seconds, and 360005 seconds give
// 100:00:05.
TEST(MainViewReactionsTest, ElapsedTimeCountsFromTheBeginTimeWithoutCappingHours)
{
    struct Case {
        qint64 secondsSinceBegin;
        const char *text;
    };
    const QList<Case> cases = {
        {-90, "-00:01:30"}, {0, "00:00:00"}, {3723, "01:02:03"}, {100 * 3600 + 5, "100:00:05"}};
    Harness harness;
    harness.connectTo();
    for (const Case &testCase : cases) {
        Live live = Harness::makeLive();
        // The extra second makes up for the advance below. For 3723 the begin time is 3722 seconds
        // ago now, and 3723 seconds ago once the timer has fired.
        live.beginTime = harness.now.addSecs(1 - testCase.secondsSinceBegin);
        // The program is changed in the session without any reaction. The label follows because
        // each tick reads the begin time from the session again.
        harness.session->currentLive = live;
        harness.advance(1);
        EXPECT_EQ(harness.view->elapsedTimeValueLabel()->text(), QString::fromUtf8(testCase.text));
    }
    // Between a disconnect and the next preparation the session has no program.
    harness.session->currentLive.reset();
    // Called directly, since what counts is the result for a session without a program and not the
    // timer.
    harness.view->updateElapsedLabelValue();
    Harness::settle();
    EXPECT_EQ(harness.view->elapsedTimeValueLabel()->text(), QStringLiteral("--:--:--"));
}

// Counted from the connect, samples are taken at seconds 5, 10 and 315, and after the reconnect at
// 1210. The expected counts, maxima and axis limits all follow from these four moments.
TEST(MainViewReactionsTest, ActiveUsersKeepTwentyMinutesOfSamplesAndScaleTheChart)
{
    Harness harness;
    EXPECT_EQ(harness.view->activeUserValueLabel()->text(), QStringLiteral("---"));
    // Asks whether the label would show if the window did, so the answer does not depend on the
    // window being on screen.
    EXPECT_TRUE(harness.view->activeUserChartNoDataLabel()->isVisibleTo(harness.view.get()));
    harness.connectTo();

    harness.advance(5);
    EXPECT_EQ(harness.view->activeUserValueLabel()->text(), QStringLiteral("0"));
    EXPECT_EQ(harness.view->maxActiveUserValueLabel()->text(), QStringLiteral("0"));
    // The axis spans at least ten users with a margin of five percent at each end: 10 * 0.05 =
    // 0.5, hence -0.5 to 10.5 even when nobody is active.
    EXPECT_DOUBLE_EQ(harness.view->activeUserChartValueAxis()->min(), -0.5);
    EXPECT_DOUBLE_EQ(harness.view->activeUserChartValueAxis()->max(), 10.5);
    EXPECT_FALSE(harness.view->activeUserChartNoDataLabel()->isVisibleTo(harness.view.get()));

    // Twelve different user ids, since users are counted and not comments.
    for (int user = 0; user < 12; ++user)
        harness.view->nicoManagerDidReceiveChat(harness.session,
                                                Harness::makeChat(QStringLiteral("hi"), QString::number(1000 + user)));
    Harness::settle();
    harness.advance(5);
    EXPECT_EQ(harness.view->activeUserValueLabel()->text(), QStringLiteral("12"));

    // Five minutes on, only seven users are still active.
    harness.now = harness.now.addSecs(300);
    for (int user = 0; user < 7; ++user)
        harness.view->nicoManagerDidReceiveChat(harness.session,
                                                Harness::makeChat(QStringLiteral("yo"), QString::number(2000 + user)));
    Harness::settle();
    harness.advance(5);
    // The first twelve users wrote 310 seconds ago by now, which is past the five minutes a user
    // stays active. The seven new ones remain.
    EXPECT_EQ(harness.view->activeUserValueLabel()->text(), QStringLiteral("7"));
    EXPECT_EQ(harness.view->maxActiveUserValueLabel()->text(), QStringLiteral("12"));
    // With a maximum of 12 above the minimum span, the margin grows along: 12 * 0.05 = 0.6, which
    // gives -0.6 to 12.6.
    EXPECT_DOUBLE_EQ(harness.view->activeUserChartValueAxis()->min(), -0.6);
    EXPECT_DOUBLE_EQ(harness.view->activeUserChartValueAxis()->max(), 12.6);
    EXPECT_EQ(harness.view->activeUserChartSeries()->count(), 3);
    const double nowSeconds = double(harness.now.toMSecsSinceEpoch()) / 1000;
    // The time axis is in seconds and covers the full twenty minutes up to now, even though the
    // samples fill just a part of it.
    EXPECT_DOUBLE_EQ(harness.view->activeUserChartTimeAxis()->min(), nowSeconds - 1200);

    // Twenty minutes later the first samples have left the chart.
    harness.view->nicoManagerDidDisconnect(harness.session, NicoDisconnectContext::reconnect(NicoReconnectReason::ndgr));
    // The clock stood at second 315 and goes to 1205, so the next sample falls at 1210. Those from
    // seconds 5 and 10 are then 1205 and 1200 seconds old and both drop out, which puts the limit
    // itself outside. Seconds 315 and 1210 remain.
    harness.now = harness.now.addSecs(1200 - 310);
    harness.view->nicoManagerDidPrepareLive(harness.session, QStringLiteral("viewer"), Harness::makeLive(),
                                            NicoConnectContext::reconnect(NicoReconnectReason::ndgr));
    harness.advance(5);
    EXPECT_EQ(harness.view->activeUserHistory().size(), 2) << "a reconnect keeps the samples younger than 20 minutes";
    // The sample of twelve users has just left the history, so the maximum has to be remembered
    // apart from the samples.
    EXPECT_EQ(harness.view->maxActiveUserValueLabel()->text(), QStringLiteral("12"));
}

// Rank and time can be missing independently of each other, and each then has its own placeholder.
// The hour has no leading zero: five past nine reads 9:05.
TEST(MainViewReactionsTest, RankingShowsThePositionAndTheLocalTimeOfTheReading)
{
    struct Case {
        std::optional<int> rank;
        std::optional<QDateTime> date;
        const char *rankText;
        const char *dateText;
    };
    const QDate day(2026, 5, 1);
    // The dates are built in local time, so the expected texts hold in whatever time zone the test
    // runs.
    const QList<Case> cases = {
        {3, QDateTime(day, QTime(9, 5), Qt::LocalTime), "#3", "[9:05]"},
        {std::nullopt, QDateTime(day, QTime(14, 30), Qt::LocalTime), "---", "[14:30]"},
        {120, std::nullopt, "#120", "[--:--]"},
    };
    Harness harness;
    EXPECT_EQ(harness.view->rankingDateLabel()->text(), QStringLiteral("[--:--]"));
    for (const Case &testCase : cases) {
        // Reports straight to the view, without a connection, because the labels depend on nothing
        // but these two values.
        harness.view->rankingManagerDidUpdateRank(testCase.rank, testCase.date);
        Harness::settle();
        EXPECT_EQ(harness.view->rankingValueLabel()->text(), QString::fromUtf8(testCase.rankText));
        EXPECT_EQ(harness.view->rankingDateLabel()->text(), QString::fromUtf8(testCase.dateText));
    }
}

// The server answers the same address with red, then blue, then an error. A view that reused its
// first download would never turn blue, and one that cleared the picture on failure would lose the
// blue.
TEST(MainViewReactionsTest, TheThumbnailIsDownloadedAgainOnEveryReportAndKeptWhenItFails)
{
    FakeHttpServer server;
    QList<QColor> colors = {Qt::red, Qt::blue};
    server.on("GET", "/thumbnail.jpg").handle([&](const FakeHttpRequest &) {
        // Each answered request uses up one color, so the third finds the list empty and gets the
        // error.
        if (colors.isEmpty())
            return FakeHttpResponse::status(503);
        return FakeHttpResponse::bytes(200, pngOf(colors.takeFirst(), QSize(40, 30)), "image/png");
    });
    Harness harness;
    LiveThumbnailImageView *thumbnail = harness.view->liveThumbnailImageView();
    EXPECT_EQ(thumbnail->image(), Images::image(QStringLiteral("DefaultLiveThumbnailImage")));
    const QUrl address = server.url(QStringLiteral("/thumbnail.jpg"));
    for (const QColor expected : {QColor(Qt::red), QColor(Qt::blue)}) {
        harness.view->liveThumbnailManagerDidGetThumbnailUrl(nullptr, address, QStringLiteral("lv1"));
        // The download finishes some time after the report, so the test polls the picture. Waiting
        // for each color before reporting again also keeps the two requests in order.
        ASSERT_TRUE(waitUntil([&] { return thumbnail->image().pixelColor(5, 5) == expected; }));
    }
    // The same address once more, now failing: the last picture stays.
    harness.view->liveThumbnailManagerDidGetThumbnailUrl(nullptr, address, QStringLiteral("lv1"));
    // A failure changes nothing visible, so the request count is what shows that the third
    // download took place. Settling afterwards gives the view time to handle the answer.
    ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 3; }));
    Harness::settle();
    EXPECT_EQ(thumbnail->image().pixelColor(5, 5), QColor(Qt::blue));
}

// Before any report the label shows dashes. Once a report has come, points missing from it count
// as zero and do not go back to dashes.
TEST(MainViewReactionsTest, StatisticsAreGroupedAndMissingPointsShowZero)
{
    Harness harness;
    EXPECT_EQ(harness.view->visitorsValueLabel()->text(), QStringLiteral("---"));
    harness.view->nicoManagerDidReceiveStatistics(harness.session, 1234567, 890, std::nullopt, std::nullopt);
    Harness::settle();
    EXPECT_EQ(harness.view->visitorsValueLabel()->text(), QStringLiteral("1,234,567"));
    EXPECT_EQ(harness.view->commentsValueLabel()->text(), QStringLiteral("890"));
    EXPECT_EQ(harness.view->adPointsValueLabel()->text(), QStringLiteral("0"));
    EXPECT_EQ(harness.view->giftPointsLabel()->text(), QStringLiteral("0"));
}

// A repeated text must update its row through dataChanged. Inserting a row or resetting the model
// would give the same text on screen, so the signals are counted as well.
TEST(MainViewReactionsTest, ARepeatedDebugTextIsOneRowRefreshedInPlace)
{
    Harness harness;
    setDebugRowsShown(harness, true);
    harness.view->logDebugMessageToTable(QStringLiteral("checking"));
    Harness::settle();
    ASSERT_EQ(harness.rowCount(), 1);
    // Asking for the height puts it into the cache, so the repeat below meets a row that was
    // already measured.
    harness.view->heightOfRow(0);
    ASSERT_TRUE(harness.view->hasCachedRowHeight(0));

    // The spies are set up after the first row exists, so they count the effects of the repeat
    // alone.
    QSignalSpy inserted(harness.view->tableModel(), &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(harness.view->tableModel(), &QAbstractItemModel::dataChanged);
    QSignalSpy reset(harness.view->tableModel(), &QAbstractItemModel::modelReset);
    // From another thread, as the session's diagnostics may write.
    std::thread writer([&] { harness.view->logDebugMessageToTable(QStringLiteral("checking")); });
    // The thread must have finished before settling, otherwise its text could arrive after the
    // check.
    writer.join();
    Harness::settle();
    EXPECT_EQ(harness.rowTexts(), QStringList{QStringLiteral("checking x2")});
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_EQ(reset.count(), 0);
    // Has to stop on a mismatch, because the next line takes the first recorded signal.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.first().at(0).toModelIndex().row(), 0);

    // Without debug rows shown, nothing is added at all.
    setDebugRowsShown(harness, false);
    harness.view->logDebugMessageToTable(QStringLiteral("hidden"));
    Harness::settle();
    // Zero also covers the earlier row: hiding the debug rows removed it from the table.
    EXPECT_EQ(harness.rowCount(), 0);
}

// Rows written off the main thread have to be handed over to it. Comparing fifty numbered rows as
// one list shows that none is lost, doubled or overtaken on the way.
TEST(MainViewReactionsTest, RowsFromAnyThreadAppearInCallOrder)
{
    Harness harness;
    std::thread writer([&] {
        for (int i = 0; i < 50; ++i)
            harness.view->logSystemMessageToTable(QString::number(i));
    });
    // Joining first guarantees that all fifty calls have been made; settling then lets the main
    // thread work them off.
    writer.join();
    Harness::settle();
    QStringList expected;
    for (int i = 0; i < 50; ++i)
        expected << QString::number(i);
    EXPECT_EQ(harness.rowTexts(), expected);
}

// Builds a batch of distinguishable comments: the text is the prefix plus the index, the users
// cycle through seven ids from 500 to 506, and the comment numbers start at 1. For example index 8
// gives user 501 and number 9.
QList<Chat> manyChats(int count, const QString &prefix)
{
    QList<Chat> chats;
    for (int i = 0; i < count; ++i)
        chats << Harness::makeChat(prefix + QString::number(i), QString::number(500 + i % 7), Premium::ippan, i + 1);
    return chats;
}

// The comment at the top of the view, and how far it is scrolled past.
QPair<QString, int> topVisibleRow(const Harness &harness)
{
    // The row at the viewport's upper edge. In an empty table it is -1, for which value() returns
    // an empty text.
    const int row = harness.table()->rowAt(0);
    // A row that is partly scrolled out has a negative position, so the sign is turned: a row
    // starting at -12 is scrolled past by 12.
    return {harness.rowTexts().value(row), -harness.table()->rowViewportPosition(row)};
}

// Returns texts rather than row numbers, so a selection can be compared even if its rows have
// moved.
QStringList selectedComments(const Harness &harness)
{
    QStringList comments;
    const QStringList texts = harness.rowTexts();
    QModelIndexList rows = harness.table()->selectionModel()->selectedRows();
    // The selection model promises no order, so the rows are sorted to make two results
    // comparable.
    std::sort(rows.begin(), rows.end());
    for (const QModelIndex &row : std::as_const(rows))
        comments << texts.value(row.row());
    return comments;
}

// Sends four batches to readers at different positions. The last argument marks the first batch of
// a history; that flag decides on the jump to the end, not whether batches came before, as the
// unmarked one at the start shows.
TEST(MainViewReactionsTest, TheFirstHistoryBatchScrollsToTheEndAndLaterOnesKeepThePosition)
{
    Harness harness;
    harness.connectTo();
    harness.view->nicoManagerDidReceiveHistory(harness.session, manyChats(200, QStringLiteral("a")), false);
    Harness::settle();
    harness.scrollAboveEnd(300);

    harness.view->nicoManagerDidReceiveHistory(harness.session, manyChats(100, QStringLiteral("b")), true);
    Harness::settle();
    EXPECT_EQ(harness.distanceFromEnd(), 0) << "the first batch shows the end whatever the reader did";

    // A reader in the middle, who came there from the top (the rows above
    // were measured on the way) and selected two comments.
    harness.table()->verticalScrollBar()->setValue(0);
    Harness::settle();
    harness.scrollAboveEnd(1500);
    const int firstShown = harness.table()->rowAt(0);
    // Clicks a little below the top, away from the row that the upper edge may cut off, so the
    // click has no reason to scroll the table.
    TableClicks::click(harness.table(), firstShown + 2, CommentTableColumn::comment);
    TableClicks::click(harness.table(), firstShown + 4, CommentTableColumn::comment, Qt::ControlModifier);
    Harness::settle();
    // Taken after the clicks, so that any movement they cause is not blamed on the batch.
    const QPair<QString, int> top = topVisibleRow(harness);
    const QStringList selected = selectedComments(harness);
    ASSERT_EQ(selected.size(), 2);
    const int firstRowHeight = harness.table()->rowHeight(0);
    // If the height equaled the estimate, the check after the next batch could not tell a kept
    // height from one that was reset.
    ASSERT_GT(firstRowHeight, harness.view->minimumRowHeight()) << "measured taller than the estimate";
    harness.view->nicoManagerDidReceiveHistory(harness.session, manyChats(100, QStringLiteral("c")), false);
    Harness::settle();
    EXPECT_EQ(topVisibleRow(harness), top) << "the same comment at the top, scrolled past as far";
    EXPECT_EQ(selectedComments(harness), selected);
    EXPECT_EQ(harness.table()->rowHeight(0), firstRowHeight) << "a row out of view keeps its measured height";

    harness.scrollAboveEnd(0);
    harness.view->nicoManagerDidReceiveHistory(harness.session, manyChats(100, QStringLiteral("d")), false);
    Harness::settle();
    EXPECT_EQ(harness.distanceFromEnd(), 0) << "a reader at the end follows";
    EXPECT_EQ(harness.rowTexts().last(), L10n::receivedComments(100));
    // The batches hold 200 + 100 + 100 + 100 = 500 comments.
    EXPECT_EQ(harness.rowCount(), 1 + 1 + 500 + 4) << "prepared, connected, the comments, one row per batch";
    EXPECT_TRUE(harness.kusa->added.isEmpty()) << "history is not given to the detectors";
}

// Tries one distance on each side of the limit: from 10 the table follows the new row to the end,
// from 20 its scroll value stays exactly where it was.
TEST(MainViewReactionsTest, ARowKeepsTheTableAtItsEndWithinSixteenPoints)
{
    for (const int above : {10, 20}) {
        SCOPED_TRACE(above);
        Harness harness;
        // Enough rows to overflow the view, since without a scroll range there would be no
        // position above the end.
        for (int i = 0; i < 100; ++i)
            harness.view->logSystemMessageToTable(QStringLiteral("row %1").arg(i));
        Harness::settle();
        harness.scrollAboveEnd(above);
        const int position = harness.table()->verticalScrollBar()->value();
        harness.view->logSystemMessageToTable(QStringLiteral("new"));
        Harness::settle();
        if (above <= 16)
            EXPECT_EQ(harness.distanceFromEnd(), 0);
        else
            EXPECT_EQ(harness.table()->verticalScrollBar()->value(), position);
    }
}

// True if the last row is visible in full. visualRect is in viewport coordinates and bottom() is
// the last pixel inside, so it must be less than the height. In an empty table the index is
// invalid, so is the rectangle, and the result is false.
bool lastRowIsInView(const Harness &harness)
{
    const QRect last = harness.table()->visualRect(harness.view->tableModel()->index(harness.rowCount() - 1, 0));
    return last.isValid() && last.top() >= 0 && last.bottom() < harness.table()->viewport()->height();
}

// The view gets shorter when the search bar opens or the window shrinks, and
// taller again when the bar closes; its scroll value alone stays.
TEST(MainViewReactionsTest, AReaderAtTheEndFollowsNewCommentsWhateverTheViewsHeightAndAReaderAboveKeepsTheTopRow)
{
    for (const bool atEnd : {true, false}) {
        SCOPED_TRACE(atEnd ? "at the end" : "scrolled up");
        Harness harness(QSize(900, 700));
        harness.connectTo();
        harness.view->nicoManagerDidReceiveHistory(harness.session, manyChats(200, QStringLiteral("a")), true);
        Harness::settle();
        if (!atEnd)
            harness.scrollAboveEnd(600);
        // Recorded once before the changes, so a reader above the end has to keep this row through
        // all four of them, and small shifts cannot add up unnoticed.
        const QPair<QString, int> top = topVisibleRow(harness);
        // Starts above the numbers 1 to 200 of the history, so each new comment has a number of
        // its own.
        int64_t no = 1000;
        // One step: change the view, let the layout settle, then receive a comment and look where
        // the reader is. The comment comes after the settling, so the decision to follow is made
        // with the new height already in place.
        const auto changeTheViewThenReceive = [&](const char *change, const std::function<void()> &apply) {
            SCOPED_TRACE(change);
            const int viewportHeight = harness.table()->viewport()->height();
            apply();
            Harness::settle();
            // Without a real change of height the step would prove nothing. The assertion leaves
            // just this step; the later ones still run.
            ASSERT_NE(harness.table()->viewport()->height(), viewportHeight) << "the view changed its height";
            harness.receive(Harness::makeChat(QStringLiteral("new %1").arg(no), QStringLiteral("123"),
                                              Premium::ippan, no));
            ++no;
            if (atEnd)
                EXPECT_TRUE(lastRowIsInView(harness));
            else
                EXPECT_EQ(topVisibleRow(harness), top);
        };
        changeTheViewThenReceive("search bar opened", [&] { harness.view->showCommentSearch(); });
        changeTheViewThenReceive("window made shorter", [&] { harness.view->resize(900, 560); });
        // Depends on the first step having opened the bar, so the order of the four steps matters.
        // Escape in the search field closes it, as a user would.
        changeTheViewThenReceive("search bar closed", [&] {
            QTest::keyClick(harness.view->commentSearchField(), Qt::Key_Escape);
        });
        changeTheViewThenReceive("window made taller", [&] { harness.view->resize(900, 640); });
    }
}

// Starts at the end, where new comments are followed, and lets a search move the view far up. That
// move has to end the following, or the next comment would pull the match out of view.
TEST(MainViewReactionsTest, AMatchFoundFromTheEndIsBroughtIntoViewAndStaysThereAsCommentsArrive)
{
    Harness harness(QSize(900, 700));
    harness.connectTo();
    QList<Chat> chats = manyChats(200, QStringLiteral("a"));
    // Near the beginning of 200 comments, so the match is out of view while the table stands at
    // its end.
    chats[20].comment = QStringLiteral("needle");
    harness.view->nicoManagerDidReceiveHistory(harness.session, chats, true);
    Harness::settle();

    harness.view->showCommentSearch();
    harness.view->commentSearchField()->setText(QStringLiteral("needle"));
    harness.view->findComment(MainViewController::CommentSearchDirection::forward);
    // The search runs on after the call returns, so the position may be read when its state says
    // it has finished.
    ASSERT_TRUE(waitUntil([&] { return !harness.view->commentSearchState().isSearching; }));
    Harness::settle();
    // Looked up in the table rather than computed, because rows about the connection stand before
    // the comments.
    const int match = int(harness.rowTexts().indexOf(QStringLiteral("needle")));
    const auto matchIsInView = [&] {
        const QRect rect = harness.table()->visualRect(harness.view->tableModel()->index(match, 0));
        return rect.isValid() && rect.top() >= 0 && rect.bottom() < harness.table()->viewport()->height();
    };
    EXPECT_TRUE(matchIsInView());
    harness.receive(Harness::makeChat(QStringLiteral("later"), QStringLiteral("123"), Premium::ippan, 1000));
    EXPECT_TRUE(matchIsInView()) << "the reader is no longer at the end";
    EXPECT_FALSE(lastRowIsInView(harness));
}

// The last at sign counts, in half or full width; spaces after it are skipped and a full-width
// space ends the name. Purely numeric names, a lone x and signs directly after Latin letters, as
// in a mail address, store nothing.
TEST(MainViewReactionsTest, CommentsDeclareHandleNamesAfterAnAtSign)
{
    struct Case {
        const char *comment;
        std::optional<QString> stored;
    };
    const QList<Case> cases = {
        {"こんにちは@たろ", QStringLiteral("たろ")},
        {"こんにちは＠ はなこ", QStringLiteral("はなこ")},
        {"first @a then @しろう", QStringLiteral("しろう")},
        {"名前は@なな　です", QStringLiteral("なな")},
        {"see @12", std::nullopt},
        {"see ＠１", std::nullopt},
        {"mail me at someone@example.com", std::nullopt},
        {"abc@def", std::nullopt},
        {"only @x", std::nullopt},
        {"no at sign at all", std::nullopt},
    };
    Harness harness;
    harness.connectTo();
    // Every case writes as a new user, so a name stored by one case cannot show up in another that
    // expects none.
    int user = 9000;
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.comment);
        const QString userId = QString::number(++user);
        harness.view->nicoManagerDidReceiveChat(harness.session, Harness::makeChat(QString::fromUtf8(testCase.comment), userId));
        // Read without settling: the name has to be stored by the time the reaction returns.
        EXPECT_EQ(harness.handleNames->handleName(userId, QStringLiteral("co1")), testCase.stored);
    }
    // History comments declare names too.
    harness.view->nicoManagerDidReceiveHistory(harness.session, {Harness::makeChat(QStringLiteral("よろしく@ごろう"), QStringLiteral("42"))},
                                               false);
    EXPECT_EQ(harness.handleNames->handleName(QStringLiteral("42"), QStringLiteral("co1")), QStringLiteral("ごろう"));
}

// Another program holds the store's write lock for the whole batch: the
// history still reaches the table at once, with the names it declares.
TEST(MainViewReactionsTest, AHistoryBatchIsShownAtOnceWhileAnotherProgramLocksTheStore)
{
    Harness harness;
    harness.connectTo();
    sqlite3 *locker = nullptr;
    // A second connection to the same database file, playing the part of the other program.
    ASSERT_EQ(sqlite3_open(harness.directory.filePath(QStringLiteral("HandleNames.sqlite")).toUtf8().constData(), &locker),
              SQLITE_OK);
    // An immediate transaction takes the write lock at once, whereas a plain begin would wait for
    // the first write and lock nothing yet.
    ASSERT_EQ(sqlite3_exec(locker, "begin immediate", nullptr, nullptr, nullptr), SQLITE_OK);
    QList<Chat> chats;
    // Thirty different users with a name each, so waiting for the lock once per name would add up
    // far beyond the limit below.
    for (int i = 0; i < 30; ++i)
        chats << Harness::makeChat(QStringLiteral("よろしく@なまえ%1").arg(i), QString::number(7000 + i));

    QElapsedTimer timer;
    timer.start();
    harness.view->nicoManagerDidReceiveHistory(harness.session, chats, true);
    Harness::settle();
    // Against a busy time-out of seconds for each name.
    EXPECT_LT(timer.elapsed(), 1000);
    // The two rows from connecting, the thirty comments and the row that reports the batch.
    EXPECT_EQ(harness.rowTexts().size(), 2 + 30 + 1);
    EXPECT_EQ(harness.rowTexts().last(), L10n::receivedComments(30));
    // The lock is still held here, so the name cannot have been written to the file yet. It must
    // be available from memory.
    EXPECT_EQ(harness.handleNames->handleName(QStringLiteral("7029"), QStringLiteral("co1")), QStringLiteral("なまえ29"));
    sqlite3_exec(locker, "commit", nullptr, nullptr, nullptr);
    sqlite3_close(locker);
}

// Without a program there is nothing to assign a comment to, so it reaches neither the table, the
// names nor the detectors.
TEST(MainViewReactionsTest, ChatsBeforeAnyProgramAreDropped)
{
    Harness harness;
    harness.view->nicoManagerDidReceiveChat(harness.session, Harness::makeChat(QStringLiteral("早い@なまえ")));
    harness.view->nicoManagerDidReceiveHistory(harness.session, {Harness::makeChat(QStringLiteral("古い"))}, true);
    Harness::settle();
    // The history's own report still appears and counts the comment received, although the comment
    // itself has no row.
    EXPECT_EQ(harness.rowTexts(), QStringList{L10n::receivedComments(1)});
    EXPECT_EQ(harness.handleNames->handleName(QStringLiteral("12345"), QString()), std::nullopt);
    EXPECT_TRUE(harness.kusa->added.isEmpty());
    EXPECT_EQ(harness.store->detectCount, 0);
}

// A gift mark needs the command followed by a space and the caster as its sender; the cases each
// break one of these conditions. The store mark depends on the store detector's answer instead.
TEST(MainViewReactionsTest, LiveCommentsFeedTheDetectorsAndTheTitleMarks)
{
    struct Case {
        const char *comment;
        Premium premium;
        bool storeRoom;
        QStringList marks;
    };
    const QList<Case> cases = {
        {"/gift ribbon 100pt", Premium::caster, false, {QStringLiteral("gift")}},
        {"/giftribbon", Premium::caster, false, {}},
        {"/gift ribbon", Premium::ippan, false, {}},
        {"hello", Premium::ippan, true, {QStringLiteral("store")}},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.comment);
        Harness harness;
        harness.connectTo();
        // Drops the events recorded while connecting, so the comparison below sees the marks of
        // this comment alone.
        harness.delegate.events.clear();
        harness.store->answer = testCase.storeRoom;
        harness.view->nicoManagerDidReceiveChat(harness.session,
                                                Harness::makeChat(QString::fromUtf8(testCase.comment), QStringLiteral("1"),
                                                                  testCase.premium));
        EXPECT_EQ(harness.delegate.events, testCase.marks);
        // The detector receives each comment whatever mark it sets, gift commands included.
        EXPECT_EQ(harness.kusa->added.size(), 1);
    }
}

// Muting acts on the display alone. The comment is missing from the table, yet it is kept in the
// container under its user and is still passed to the detector.
TEST(MainViewReactionsTest, AMutedCommentIsStoredButNotShownWhileTheDetectorsStillSeeIt)
{
    // Stored before the harness is created, so the new window finds the list when it loads its
    // settings.
    UserDefaults::standard().setValue(SettingsKeys::muteUserIds,
                                      QVariantList{QVariantMap{{QStringLiteral("UserId"), QStringLiteral("666")}}});
    Harness harness;
    harness.connectTo();
    const int before = harness.rowCount();
    harness.view->nicoManagerDidReceiveChat(harness.session, Harness::makeChat(QStringLiteral("muted"), QStringLiteral("666")));
    Harness::settle();
    EXPECT_EQ(harness.rowCount(), before);
    EXPECT_EQ(harness.kusa->added.size(), 1);
    EXPECT_EQ(harness.container->messages(QStringLiteral("666")).size(), 1);
    // The settings are shared by the whole process, so the entry is removed to keep it from muting
    // comments in later tests.
    UserDefaults::standard().removeValue(SettingsKeys::muteUserIds.string());
}

TEST(MainViewReactionsTest, StoredMuteListsOfAnotherShapeAreIgnored)
{
    // The first entry is well formed and the second is a number. The list is expected to be empty
    // afterwards, so one bad entry discards the whole list and not just itself.
    UserDefaults::standard().setValue(SettingsKeys::muteUserIds.string(),
                                      QVariantList{QVariantMap{{QStringLiteral("UserId"), QStringLiteral("1")}}, 7});
    UserDefaults::standard().setValue(SettingsKeys::muteWords.string(), QStringLiteral("not a list"));
    Harness harness;
    EXPECT_TRUE(harness.container->muteUserIds().isEmpty());
    EXPECT_TRUE(harness.container->muteWords().isEmpty());
    // Discarding the list does not switch the muting of users off.
    EXPECT_TRUE(harness.container->enableMuteUserIds());
    UserDefaults::standard().removeValue(SettingsKeys::muteUserIds.string());
    UserDefaults::standard().removeValue(SettingsKeys::muteWords.string());
}

// An enabled live program gives two notifications, one for the connect and one for the close. With
// the setting off, or for a time shift, neither appears.
TEST(MainViewReactionsTest, ProgramsAreAnnouncedOnlyWhenAskedAndNotForTimeShifts)
{
    struct Case {
        bool enabled;
        bool timeShift;
        int notifications;
    };
    for (const Case &testCase : {Case{true, false, 2}, Case{false, false, 0}, Case{true, true, 0}}) {
        SCOPED_TRACE(testCase.enabled ? (testCase.timeShift ? "time shift" : "enabled") : "disabled");
        // Set before the window is created, so it is in force from the first reaction on.
        UserDefaults::standard().setValue(SettingsKeys::enableLiveNotification, testCase.enabled);
        Harness harness;
        harness.connectTo(Harness::makeLive(QStringLiteral("lv100000009"), testCase.timeShift));
        harness.view->nicoManagerDidDisconnect(harness.session, NicoDisconnectContext::normal());
        // Has to stop on a mismatch, because the lines below read the first and last notification.
        ASSERT_EQ(harness.notifications.shown.size(), testCase.notifications);
        if (testCase.notifications == 0)
            continue;
        const RecordingNotificationPresenter::Shown &first = harness.notifications.shown.first();
        EXPECT_EQ(first.title, L10n::connectedToLive());
        EXPECT_EQ(first.body, QStringLiteral("番組タイトル\n放送者"));
        EXPECT_EQ(first.liveProgramId, QStringLiteral("lv100000009"));
        EXPECT_EQ(first.imageUrl, QUrl(QStringLiteral("https://icons.test/co1.jpg")));
        EXPECT_EQ(harness.notifications.shown.last().title, L10n::liveClosed());
    }
    UserDefaults::standard().removeValue(SettingsKeys::enableLiveNotification.string());
}

} // namespace
