// The sign-in window a main window opens when its session has no token.

#include "EventLoopWait.h"
#include "FakeHttpServer.h"
#include "FakeMainWindowServices.h"

#include "Controllers/AuthWindowController/AuthWindowController.h"
#include "Controllers/MainWindowController/CommentTableColumn.h"
#include "Controllers/MainWindowController/CommentTableModel.h"
#include "Controllers/MainWindowController/MainViewController.h"
#include "Infrastructures/SettingsKeys.h"
#include "Infrastructures/UserDefaults.h"
#include "L10n.h"
#include "Managers/HandleNameManager/HandleNameManager.h"

#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// An account manager whose authorization page is on the fake server.
class PagedAuthManager : public FakeAuthManager
{
public:
    // Read afresh on each authWebUrl() call, so it has to be set before the view asks for a
    // sign-in window.
    QUrl page;
    QUrl authWebUrl() override { return page; }
};

TEST(MainViewSignInTest, AMissingTokenOpensOneSignInWindowOnTheAuthorizationPage)
{
    FakeHttpServer server;
    // The answer stands for every matching request, because the page can be loaded more than once
    // in this test.
    server.on("GET", "/oauth2/authorize")
        .always(FakeHttpResponse::text(200, "<!doctype html><p>sign in</p>", "text/html; charset=utf-8"));
    PagedAuthManager auth;
    auth.page = server.url(QStringLiteral("/oauth2/authorize?response_type=code&client_id=c"));
    UserDefaults::standard().registerDefaults(SettingsKeys::registeredDefaults());
    QTemporaryDir directory;
    HandleNameManager handleNames(directory.filePath(QStringLiteral("HandleNames.sqlite")));
    RecordingRankingManager ranking;
    RecordingNotificationPresenter notifications;

    int windowsMade = 0;
    MainViewController::Services services;
    auto session = std::make_unique<ScriptedNicoManager>();
    // Taken before the move below, which leaves `session` empty. The callbacks further down need
    // this pointer to name the session that is calling.
    ScriptedNicoManager *scripted = session.get();
    services.nicoManager = std::move(session);
    services.liveThumbnailManager = std::make_unique<RecordingThumbnailManager>();
    services.kusaCommentDetector = std::make_unique<RecordingKusaDetector>();
    services.storeCommentDetector = std::make_unique<ScriptedStoreDetector>();
    // The ranking manager, the presenter and the handle names are passed as plain pointers to
    // locals. They are declared before `view`, so they are destroyed after it.
    services.rankingManager = &ranking;
    services.notificationPresenter = &notifications;
    services.handleNameManager = &handleNames;
    // Captures the counter and `auth` by reference, so both must outlive the view. The count tells
    // a reused window from a second one that was built and swapped in.
    services.makeAuthWindowController = [&] {
        ++windowsMade;
        return std::make_unique<AuthWindowController>(&auth);
    };
    MainViewController view(std::move(services));

    view.nicoManagerNeedsToken(scripted);
    ASSERT_EQ(windowsMade, 1);
    AuthWindowController *signIn = view.authWindowController();
    ASSERT_TRUE(waitUntil([&] { return signIn->window()->isVisible(); }));
    // A visible window does not prove that its page was asked for, so the request gets its own
    // wait. It also guarantees that first() below has an element.
    ASSERT_TRUE(waitUntil([&] { return !server.requests().isEmpty(); }, 20000));
    // The path is recorded without the query, so `?response_type=code&client_id=c` does not appear
    // in the comparison.
    EXPECT_EQ(server.requests().first().path, QStringLiteral("/oauth2/authorize"));

    // Asked again, the same window loads the page again.
    signIn->window()->close();
    view.nicoManagerNeedsToken(scripted);
    // Closing the window must not discard its controller. The factory count stays at 1 and the
    // pointer is unchanged, which also keeps `signIn` valid for the calls below.
    EXPECT_EQ(windowsMade, 1);
    EXPECT_EQ(view.authWindowController(), signIn);
    EXPECT_TRUE(signIn->window()->isVisible());

    // Completion is reported by calling the delegate method directly, so no credentials or token
    // exchange are involved. The notice may reach the table later, hence the wait for one row
    // before row 0 is read.
    view.authWindowControllerDidCompleteLogin(signIn);
    ASSERT_TRUE(waitUntil([&] { return view.tableModel()->rowCount() == 1; }));
    EXPECT_EQ(view.tableModel()->data(view.tableModel()->index(0, CommentTableColumn::comment)).toString(),
              L10n::loginCompleted());
}

} // namespace
