/*
 * Builds a main window around scripted services and walks it through the callbacks of a live
 * connection, so a benchmark starts with a connected window.
 */
#include "BenchMainWindow.h"

#include "EventLoopWait.h"

#include "Controllers/MainWindowController/CommentTableModel.h"
#include "Infrastructures/SettingsKeys.h"
#include "Infrastructures/UserDefaults.h"

#include <QTest>

BenchMainWindow::BenchMainWindow(const Customize &customize)
{
    UserDefaults::standard().registerDefaults(SettingsKeys::registeredDefaults());
    handleNames = std::make_unique<HandleNameManager>(directory.filePath(QStringLiteral("HandleNames.sqlite")));
    MainViewController::Services services;
    auto scripted = std::make_unique<ScriptedNicoManager>();
    // Taken before the move below empties `scripted`; from then on this pointer does not own the
    // manager.
    session = scripted.get();
    services.nicoManager = std::move(scripted);
    services.liveThumbnailManager = std::make_unique<RecordingThumbnailManager>();
    // Lent by address, like the two below: these members are declared before `view`, so they are
    // destroyed after it.
    services.rankingManager = &ranking;
    services.notificationPresenter = &notifications;
    services.handleNameManager = handleNames.get();
    if (customize)
        customize(*session, services);
    view = std::make_unique<MainViewController>(std::move(services));
    view->resize(960, 720);
    view->show();
    (void)QTest::qWaitForWindowExposed(view.get());

    Live live;
    live.liveProgramId = QStringLiteral("lv100000001");
    live.title = QStringLiteral("ベンチマーク番組");
    live.beginTime = QDateTime::currentDateTimeUtc().addSecs(-3600);
    live.programProvider.programProviderId = QStringLiteral("co1");
    live.programProvider.name = QStringLiteral("放送者");
    // Set before the callbacks, so that anything asking the session during them finds the program
    // they are handed.
    session->currentLive = live;
    view->nicoManagerWillPrepareLive(session);
    view->nicoManagerDidPrepareLive(session, QStringLiteral("viewer"), live, NicoConnectContext::normal());
    view->nicoManagerDidConnectToLive(session, NicoConnectContext::normal());
    settle();
}

int BenchMainWindow::rowCount() const
{
    return view->tableModel()->rowCount();
}

// The condition never holds, so the wait runs its full time and its result says nothing.
void BenchMainWindow::settle(int milliseconds)
{
    (void)waitUntil([] { return false; }, milliseconds);
}
