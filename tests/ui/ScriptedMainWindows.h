#pragma once

// Real main windows whose contents run on scripted sessions: each new
// content gets its own fake session, thumbnail poller and detectors and
// shares the test's ranking poller, presenter, handle-name store and image
// loader, so a test can put one window in a program, another one
// connecting and a third idle.

#include "EventLoopWait.h"
#include "FakeMainWindowServices.h"
#include "MainViewHarness.h"
#include "ManualScheduler.h"
#include "ManualTaskQueue.h"

#include "Controllers/MainWindowController/MainViewController.h"
#include "Infrastructures/ImageDownloader/ImageDownloader.h"
#include "Infrastructures/SettingsKeys.h"
#include "Infrastructures/UserDefaults.h"
#include "Managers/HandleNameManager/HandleNameManager.h"
#include "Managers/MessageContainer/MessageContainer.h"
#include "Managers/SpeechManager/SpeechManager.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <memory>
#include <vector>

class ScriptedMainWindows
{
public:
    // What one content was made with.
    struct Content {
        MainViewController *view = nullptr;
        ScriptedNicoManager *session = nullptr;
        RecordingKusaDetector *kusa = nullptr;
        ScriptedStoreDetector *store = nullptr;
    };

    ScriptedMainWindows()
    {
        handleNames = std::make_unique<HandleNameManager>(directory.filePath(QStringLiteral("HandleNames.sqlite")));
        ImageDownloader::Configuration images;
        images.cacheDirectory = directory.filePath(QStringLiteral("images"));
        images.scheduler = scheduler;
        imageDownloader = std::make_unique<ImageDownloader>(images);
    }

    // A new content on a fresh scripted session.
    std::unique_ptr<MainViewController> makeView()
    {
        MainViewController::Services services;
        Content content;
        auto session = std::make_unique<ScriptedNicoManager>();
        content.session = session.get();
        services.nicoManager = std::move(session);
        services.messageContainer = MessageContainer::create(
            {std::make_shared<ImmediateTaskQueue>(), TaskQueue::main()}, [] { return QDateTime::currentDateTimeUtc(); });
        services.liveThumbnailManager = std::make_unique<RecordingThumbnailManager>();
        auto kusa = std::make_unique<RecordingKusaDetector>();
        content.kusa = kusa.get();
        services.kusaCommentDetector = std::move(kusa);
        auto store = std::make_unique<ScriptedStoreDetector>();
        content.store = store.get();
        services.storeCommentDetector = std::move(store);
        services.rankingManager = &ranking;
        services.notificationPresenter = &notifications;
        services.handleNameManager = handleNames.get();
        services.imageDownloader = imageDownloader.get();
        services.scheduler = scheduler;
        services.browserHelper = browserHelper;
        auto view = std::make_unique<MainViewController>(std::move(services));
        content.view = view.get();
        contents.push_back(content);
        return view;
    }

    // What the content `view` was made with.
    const Content &contentOf(const MainViewController *view) const
    {
        for (const Content &content : contents) {
            if (content.view == view)
                return content;
        }
        std::abort();
    }

    static Live makeLive(const QString &id, const QString &title = QStringLiteral("番組タイトル"),
                         const QString &provider = QStringLiteral("放送者"))
    {
        Live live = MainViewHarness::makeLive(id);
        live.title = title;
        live.programProvider.name = provider;
        return live;
    }

    // The session prepares `live`; the window is connecting until its first data.
    void prepare(MainViewController *view, const Live &live)
    {
        ScriptedNicoManager *session = contentOf(view).session;
        session->currentLive = live;
        view->nicoManagerWillPrepareLive(session);
        view->nicoManagerDidPrepareLive(session, QStringLiteral("viewer"), live, NicoConnectContext::normal());
        settle();
    }

    void connect(MainViewController *view, const Live &live)
    {
        prepare(view, live);
        view->nicoManagerDidConnectToLive(contentOf(view).session, NicoConnectContext::normal());
        settle();
    }

    // A preparation under way: the window shows it is connecting.
    void startConnecting(MainViewController *view)
    {
        view->nicoManagerWillPrepareLive(contentOf(view).session);
        settle();
    }

    // Runs what was posted to the main queue, and what that posted.
    static void settle()
    {
        for (int round = 0; round < 20; ++round) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    QTemporaryDir directory;
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    RecordingRankingManager ranking;
    RecordingNotificationPresenter notifications;
    std::unique_ptr<HandleNameManager> handleNames;
    std::unique_ptr<ImageDownloader> imageDownloader;
    // The browser the windows' grab action reads; none: the real reader.
    std::shared_ptr<BrowserHelperType> browserHelper;
    std::vector<Content> contents;
};
