// A main window as the application builds it — its own session, thumbnail
// poller, the shared ranking poller — against the whole fake service on
// loopback, on a virtual clock.

#include "EventLoopWait.h"
#include "FakeLiveService.h"
#include "FakeMainWindowServices.h"
#include "MainViewHarness.h"
#include "QtPrinters.h"
#include "RegisteredDefaults.h"
#include "VirtualTimeScheduler.h"

#include "Controllers/CustomView/LiveThumbnailImageView.h"
#include "Controllers/MainWindowController/MainViewController.h"
#include "Images.h"
#include "Infrastructures/Logger.h"
#include "L10n.h"
#include "Managers/HandleNameManager/HandleNameManager.h"
#include "Managers/NicoManager/NdgrClient.h"
#include "Managers/NicoManager/NicoManager.h"

#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

TEST(MainViewSessionTest, AConnectedProgramShowsItsHeaderHistoryAndLiveCommentsUntilItEnds)
{
    Logger::Setup quiet;
    quiet.threshold = Logger::Level::warning;
    appLog().setup(quiet);
    RegisteredDefaults defaults;
    // One virtual clock with a fixed start drives the service, the comment client, the session and
    // the window. A part left on real time would fall out of step with the rest.
    auto clock = VirtualTimeScheduler::create(QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC));
    FakeLiveService service{{clock, clock->wallClock()}};
    FakeProgram program;
    // The counts return in the checks below: 12 history comments for the window's "received" row,
    // and 12 + 6 for all the comments served.
    program.historyComments = 12;
    program.liveComments = 6;
    program.endsAfter = 8;
    FakeCommentStream &stream = service.addProgram(program);
    service.pages().setRank(program.liveProgramId, 4);
    // The addresses have to be in the defaults before the session and the window are built, so
    // that neither starts out with other ones. RegisteredDefaults comes earlier still, for the
    // settings to be written over it.
    service.pointSettingsAt(UserDefaults::standard());

    QTemporaryDir directory;
    HandleNameManager handleNames(directory.filePath(QStringLiteral("HandleNames.sqlite")));
    FakeAuthManager account;
    account.token = service.account().issueToken();
    NdgrClient::Settings settings = NdgrClient::Settings::standard();
    settings.scheduler = clock;
    settings.wallClock = clock->wallClock();
    NicoManager::Configuration configuration;
    configuration.authManager = &account;
    configuration.scheduler = clock;
    RecordingNotificationPresenter notifications;

    // The window receives plain pointers to `notifications` and `handleNames`, and the session one
    // to `account`. They are declared before `view` and so are destroyed after it; moving one
    // below would leave the window with a dangling pointer while it closes.
    MainViewController::Services services;
    services.nicoManager = std::make_unique<NicoManager>(std::make_unique<NdgrClient>(settings), configuration);
    services.notificationPresenter = &notifications;
    services.handleNameManager = &handleNames;
    services.scheduler = clock;
    services.clock = clock->wallClock();
    MainViewController view(std::move(services));
    view.resize(900, 600);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    view.liveUrlTextField()->setText(program.liveProgramId);
    QTest::keyClick(view.liveUrlTextField(), Qt::Key_Return);
    const QImage defaultThumbnail = Images::image(QStringLiteral("DefaultLiveThumbnailImage"));
    // The closing row, the rank and the thumbnail arrive by separate routes and in no fixed order,
    // so the wait asks for all three together. Waiting for the closing row alone would let the
    // later checks run too early. On a timeout the rows shown so far are printed.
    ASSERT_TRUE(waitUntil(
        [&] {
            return MainViewHarness::rowTexts(view).contains(L10n::liveClosed())
                && view.rankingValueLabel()->text() == QStringLiteral("#4")
                && view.liveThumbnailImageView()->image() != defaultThumbnail;
        },
        20000))
        << MainViewHarness::rowTexts(view).join(QStringLiteral(" | ")).toStdString();

    // Every served comment once, in order, among the window's own rows.
    const QStringList rows = MainViewHarness::rowTexts(view);
    // The stream can serve other kinds of entry as well, and only those of the comment kind are
    // expected as rows here.
    QStringList comments;
    for (const FakeComment &comment : stream.servedComments()) {
        if (comment.kind == FakeComment::Kind::comment)
            comments << comment.text;
    }
    ASSERT_EQ(comments.size(), 12 + 6);
    // Filtering by the served texts leaves out the window's own rows but keeps repeats. A comment
    // shown twice, missing or out of place therefore makes the two lists differ.
    QStringList shownComments;
    for (const QString &row : rows) {
        if (comments.contains(row))
            shownComments << row;
    }
    EXPECT_EQ(shownComments, comments);
    EXPECT_EQ(rows.first(), L10n::preparedLive(service.viewer().nickname));
    EXPECT_TRUE(rows.contains(L10n::connectedToLive()));
    EXPECT_TRUE(rows.contains(L10n::receivedComments(12)));
    EXPECT_EQ(rows.last(), L10n::liveClosed());

    EXPECT_EQ(view.liveTitleLabel()->text(), program.title);
    EXPECT_EQ(view.providerNameLabel()->text(), program.providerName);
    EXPECT_NE(view.visitorsValueLabel()->text(), QStringLiteral("---")) << "the watch socket's statistics";
    // The program ended by itself, and nobody pressed the button: the window has to leave the
    // connected state and offer to play again on its own.
    EXPECT_FALSE(view.connectedToLive());
    EXPECT_EQ(view.connectButtonImageName(), QStringLiteral("play_arrow_black"));
}

} // namespace
