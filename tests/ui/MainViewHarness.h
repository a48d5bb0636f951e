/*
 * Builds a MainViewController from fakes and lets a test play the session's part by calling the
 * window's nicoManager callbacks directly. Ownership of several fakes passes to the window, while
 * raw pointers stay here for scripting them and reading what they recorded. Since the window posts
 * work to the main queue, connectTo, receive and advance end with settle(), and a test that calls
 * a callback itself has to do the same before reading rows. The window and the message container
 * share one clock, `now`, which advance moves together with the timers.
 */
#pragma once

// A real main window on a scripted session: fake session, pollers, detectors
// and presenter that record what the window asks of them, a manual clock for
// its timers, a store whose background work runs at once, and a handle-name
// store on a file of its own.

#include "EventLoopWait.h"
#include "FakeMainWindowServices.h"
#include "ManualScheduler.h"
#include "ManualTaskQueue.h"
#include "QtPrinters.h"

#include "Controllers/CustomView/ClickTableView.h"
#include "Controllers/MainWindowController/CommentTableColumn.h"
#include "Controllers/MainWindowController/CommentTableModel.h"
#include "Controllers/MainWindowController/MainViewController.h"
#include "Controllers/MainWindowController/TableCellView/TableCellView.h"
#include "Infrastructures/ImageDownloader/ImageDownloader.h"
#include "Infrastructures/SettingsKeys.h"
#include "Infrastructures/UserDefaults.h"
#include "Managers/HandleNameManager/HandleNameManager.h"
#include "Managers/MessageContainer/MessageContainer.h"
#include "Managers/SpeechManager/SpeechManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

// Turns each callback into one string in a common list, so a test can check the order of different
// kinds of event with a single comparison.
class RecordingViewDelegate : public MainViewControllerDelegate
{
public:
    QStringList events;
    void mainViewControllerDidPrepareLive(const QString &title, const QString &providerName) override
    {
        // The two-argument form of arg fills both places in one pass, so a title that itself
        // contains "%2" stays as it is.
        events << QStringLiteral("prepared(%1,%2)").arg(title, providerName);
    }
    void clearTitleMarks() override { events << QStringLiteral("clearTitleMarks"); }
    void mainViewControllerDidDetectStoreComment() override { events << QStringLiteral("store"); }
    void mainViewControllerDidDetectKusaComment() override { events << QStringLiteral("kusa"); }
    void mainViewControllerDidReceiveGift() override { events << QStringLiteral("gift"); }
    void mainViewControllerSpeechEnabledChanged(bool isEnabled) override
    {
        // The flag is formatted as a number: "speech(1)" for on and "speech(0)" for off.
        events << QStringLiteral("speech(%1)").arg(isEnabled);
    }
};

// Member order matters: what the window uses by plain pointer is declared before `view` and so
// outlives it, and the temporary directory, declared first, goes last, after the objects with
// files in it. The clock callbacks capture `this`, so a harness must not be copied or moved.
struct MainViewHarness {
    // A fixed moment in UTC, so results depend neither on the day nor on the time zone of the
    // machine.
    static QDateTime startTime() { return QDateTime(QDate(2026, 5, 1), QTime(12, 0), Qt::UTC); }

    QTemporaryDir directory;
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    QDateTime now = startTime();
    // This and the next three pointers do not own anything: the window does, so they are valid
    // only while it lives. A test whose `customize` replaces one of these services must not use
    // the matching pointer.
    ScriptedNicoManager *session = nullptr;
    RecordingThumbnailManager *thumbnails = nullptr;
    RecordingKusaDetector *kusa = nullptr;
    ScriptedStoreDetector *store = nullptr;
    RecordingRankingManager ranking;
    RecordingNotificationPresenter notifications;
    RecordingViewDelegate delegate;
    std::shared_ptr<MessageContainer> container;
    std::unique_ptr<HandleNameManager> handleNames;
    std::unique_ptr<ImageDownloader> images;
    std::unique_ptr<MainViewController> view;

    // `customize` may replace what the window is made of before it is made.
    explicit MainViewHarness(QSize size = QSize(900, 600),
                             const std::function<void(MainViewController::Services &)> &customize = {})
    {
        // Comes first so that settings read while the other objects are being made already have
        // their defaults.
        UserDefaults::standard().registerDefaults(SettingsKeys::registeredDefaults());
        handleNames = std::make_unique<HandleNameManager>(directory.filePath(QStringLiteral("HandleNames.sqlite")));
        ImageDownloader::Configuration imageConfiguration;
        imageConfiguration.cacheDirectory = directory.filePath(QStringLiteral("images"));
        imageConfiguration.scheduler = scheduler;
        images = std::make_unique<ImageDownloader>(imageConfiguration);
        // Work given to the second queue still waits for the main queue, so what it brings shows
        // only after settle().
        container = MessageContainer::create({std::make_shared<ImmediateTaskQueue>(), TaskQueue::main()},
                                             [this] { return now; });

        MainViewController::Services services;
        auto scriptedSession = std::make_unique<ScriptedNicoManager>();
        // The pointer is taken before the move, after which the local unique_ptr is null. The
        // thumbnail manager and the two detectors are handed over in the same way.
        session = scriptedSession.get();
        services.nicoManager = std::move(scriptedSession);
        services.messageContainer = container;
        auto thumbnailManager = std::make_unique<RecordingThumbnailManager>();
        thumbnails = thumbnailManager.get();
        services.liveThumbnailManager = std::move(thumbnailManager);
        auto kusaDetector = std::make_unique<RecordingKusaDetector>();
        kusa = kusaDetector.get();
        services.kusaCommentDetector = std::move(kusaDetector);
        auto storeDetector = std::make_unique<ScriptedStoreDetector>();
        store = storeDetector.get();
        services.storeCommentDetector = std::move(storeDetector);
        services.rankingManager = &ranking;
        services.notificationPresenter = &notifications;
        services.handleNameManager = handleNames.get();
        services.imageDownloader = images.get();
        services.scheduler = scheduler;
        services.clock = [this] { return now; };
        if (customize)
            customize(services);
        view = std::make_unique<MainViewController>(std::move(services));
        // The delegate is set after construction, so nothing from the constructor is recorded in
        // its events.
        view->setDelegate(&delegate);
        view->resize(size);
        view->show();
        (void)QTest::qWaitForWindowExposed(view.get());
        settle();
    }

    ~MainViewHarness()
    {
        // Destroyed by hand and not left to the members, so that work posted by the window or its
        // destruction runs in settle() while the clock, stores and fakes still exist.
        view.reset();
        settle();
    }

    // Runs what the window posted to the main queue, and what that posted.
    static void settle()
    {
        // Work that is run may post more work, so one round is not enough. The fixed number of
        // rounds keeps a window that posts without end from hanging the test.
        for (int round = 0; round < 20; ++round) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    // Moves the window's clock and timers.
    void advance(double seconds)
    {
        // The clock moves before the timers, so a callback that fires during the advance already
        // reads the new time. Seconds become whole milliseconds, with the rest cut off: 1.5 gives
        // 1500.
        now = now.addMSecs(qint64(seconds * 1000));
        scheduler->advance(seconds);
        settle();
    }

    static Live makeLive(const QString &id = QStringLiteral("lv100000001"), bool timeShift = false)
    {
        Live live;
        live.liveProgramId = id;
        live.title = QStringLiteral("番組タイトル");
        // The program began ten minutes before startTime(), so it is already running when the
        // harness's clock starts.
        live.beginTime = startTime().addSecs(-600);
        live.baseTime = live.beginTime;
        live.openTime = live.beginTime;
        live.isTimeShift = timeShift;
        live.programProvider.programProviderId = QStringLiteral("co1");
        live.programProvider.name = QStringLiteral("放送者");
        live.programProvider.icons.uri150x150 = QUrl(QStringLiteral("https://icons.test/co1.jpg"));
        return live;
    }

    static Chat makeChat(const QString &comment, const QString &userId = QStringLiteral("12345"),
                         Premium premium = Premium::ippan, int64_t no = 1)
    {
        Chat chat;
        chat.no = no;
        chat.comment = comment;
        chat.userId = userId;
        chat.premium = premium;
        // The date stays at startTime() even after advance(); a test that needs a later comment
        // sets it itself. The number is likewise 1 unless one is passed.
        chat.date = startTime();
        return chat;
    }

    // Prepares `live` as after a manual connect, and delivers the first data.
    void connectTo(const Live &live = makeLive())
    {
        // Set before the callbacks, so that a window asking its session for the current program
        // during them finds the new one.
        session->currentLive = live;
        view->nicoManagerWillPrepareLive(session);
        view->nicoManagerDidPrepareLive(session, QStringLiteral("viewer"), live, NicoConnectContext::normal());
        view->nicoManagerDidConnectToLive(session, NicoConnectContext::normal());
        settle();
    }

    // Delivers one live comment as the session does, and lets the window take it in.
    void receive(const Chat &chat)
    {
        view->nicoManagerDidReceiveChat(session, chat);
        settle();
    }

    ClickTableView *table() const { return view->tableView(); }

    // Draws the cell of `row` in `column` off screen; the cell then holds
    // what it was configured with for that row.
    TableCellView *paintedCell(int row, int column) const
    {
        // The cell is looked up by column alone, so read what you need from it before painting
        // another row of the same column.
        TableCellView *cell = view->cellView(column);
        QImage canvas(300, 40, QImage::Format_ARGB32);
        // Declared after the image, so it is destroyed first; a QPainter must not outlive the
        // device it paints on.
        QPainter painter(&canvas);
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 300, 40);
        cell->paint(&painter, option, view->tableModel()->index(row, column));
        return cell;
    }
    int rowCount() const { return view->tableModel()->rowCount(); }

    // The comment column of every row of `view`'s table, top to bottom.
    static QStringList rowTexts(const MainViewController &view)
    {
        // Takes the texts from the model and not from painted cells, so rows scrolled out of sight
        // are included.
        QStringList texts;
        const CommentTableModel *model = view.tableModel();
        for (int row = 0; row < model->rowCount(); ++row)
            texts << model->data(model->index(row, CommentTableColumn::comment)).toString();
        return texts;
    }
    QStringList rowTexts() const { return rowTexts(*view); }

    // Scrolls so that the visible bottom lies `points` above the document's end.
    void scrollAboveEnd(int points)
    {
        QScrollBar *bar = table()->verticalScrollBar();
        // The view may put its layout off, and the scroll bar's maximum would then be that of the
        // old rows. With a maximum of 5000, `points` of 400 scrolls to 4600; more points than the
        // maximum stops at the top.
        table()->doItemsLayout();
        bar->setValue(bar->maximum() - points);
        settle();
    }

    int distanceFromEnd() const
    {
        const QScrollBar *bar = table()->verticalScrollBar();
        // A total row height of 6000, a scroll value of 5000 and a viewport of 600 give 400. Rows
        // that do not fill the viewport give a negative number: 100 - (0 + 600) is -500, so "at
        // the end" is tested as zero or less.
        return table()->verticalHeader()->length() - (bar->value() + table()->viewport()->height());
    }
};
