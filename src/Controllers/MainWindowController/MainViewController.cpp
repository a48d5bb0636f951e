/*
 * Sets up one window's comment view from a set of services and brings its connection status and
 * its own system and debug rows to the screen. The constructor fills in absent services, builds
 * the views, then configures them and applies the stored settings. A logged text is posted to the
 * main thread, appended to the store, handed to the comment search and queued, so that rows
 * arriving in one turn of the event loop enter the table as a single insertion. A repeated debug
 * line goes another way: waiting rows are inserted first, then the merged row is measured and
 * drawn again. The store's lock is held only around each access and is free again before the table
 * model, which takes it too, is touched.
 */
#include "MainViewController.h"

#include "CommentSearchQueue.h"
#include "CommentTableModel.h"
#include "Controllers/BrowserHelper/BrowserHelper.h"
#include "Controllers/CustomView/AppearanceMonitorView.h"
#include "Controllers/CustomView/ButtonScrollView.h"
#include "Controllers/CustomView/ClickTableView.h"
#include "Controllers/CustomView/LiveThumbnailImageView.h"
#include "Controllers/CustomView/PointingHandButton.h"
#include "Controllers/UserWindowController/UserWindowController.h"
#include "Extensions/Views/ViewLayer.h"
#include "Images.h"
#include "Infrastructures/Async/RepeatingTimer.h"
#include "Infrastructures/ImageDownloader/ImageDownloader.h"
#include "Infrastructures/Logger.h"
#include "Infrastructures/MainThread.h"
#include "Infrastructures/SettingsKeys.h"
#include "Infrastructures/SettingsValue.h"
#include "Infrastructures/TaskQueue.h"
#include "Infrastructures/UserDefaults.h"
#include "L10n.h"
#include "MainViewTexts.h"
#include "MainWindow.h"
#include "MenuDelegate.h"
#include "Managers/AuthManager/AuthManager.h"
#include "Managers/CommentDetector/StoreCommentDetector.h"
#include "Managers/HandleNameManager/HandleNameManager.h"
#include "Managers/MessageContainer/MessageContainer.h"
#include "Managers/NicoManager/NdgrClient.h"
#include "Managers/NicoManager/NicoManager.h"
#include "Managers/NotificationPresenter/NotificationPresenter.h"
#include "Managers/SpeechManager/SpeechManager.h"
#include "SpeechHandOff.h"
#include "StoryBoards.h"
#include "TableCellView/TableCellView.h"
#include "VisibleRowHeights.h"

#include <QCheckBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>

namespace {

// The session lives on the main thread and is deleted there, whoever lets it
// go last (a copy of all comments may hold it on a background thread).
std::shared_ptr<NicoManagerType> sharedOnMainThread(std::unique_ptr<NicoManagerType> manager)
{
    // The deleter travels with the shared pointer, so every copy keeps this rule without its
    // holder having to know of it.
    return std::shared_ptr<NicoManagerType>(manager.release(), [](NicoManagerType *released) {
        MainThread::run([released] { delete released; });
    });
}

std::unique_ptr<NicoManagerType> makeNicoManager()
{
    // The stream client's construction values: the desktop-browser
    // User-Agent, a 5 s end drain, its pacing, time-out and retry policies.
    auto client = std::make_unique<NdgrClient>(NdgrClient::Settings::standard());
    NicoManager::Configuration configuration;
    configuration.recoveryDelays = {1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0, 10.0};
    return std::make_unique<NicoManager>(std::move(client), std::move(configuration));
}

} // namespace

MainViewController::MainViewController(QWidget *parent)
    : MainViewController(Services{}, parent)
{
}

MainViewController::MainViewController(Services services, QWidget *parent)
    : QWidget(parent)
{
    // After this the members can be used without null checks. The one service completed() leaves
    // as it came is commentSearchQueue, which goes on to CommentSearchQueue even when empty.
    services = completed(std::move(services));
    m_nicoManager = sharedOnMainThread(std::move(services.nicoManager));
    m_messageContainer = std::move(services.messageContainer);
    m_speechManager = std::move(services.speechManager);
    m_liveThumbnailManager = std::move(services.liveThumbnailManager);
    m_rankingManager = services.rankingManager;
    m_notificationPresenter = services.notificationPresenter;
    m_kusaCommentDetector = std::move(services.kusaCommentDetector);
    m_storeCommentDetector = std::move(services.storeCommentDetector);
    m_handleNameManager = services.handleNameManager;
    m_imageDownloader = services.imageDownloader;
    m_scheduler = std::move(services.scheduler);
    m_clock = std::move(services.clock);
    m_makeAuthWindowController = std::move(services.makeAuthWindowController);
    m_browserHelper = std::move(services.browserHelper);
    // Both helpers receive raw pointers to services held by this object, so they are made only
    // after those members are filled. They are also declared after them in the class, and so are
    // destroyed before them.
    m_speechHandOff = std::make_unique<SpeechHandOff>(m_speechManager.get(), std::move(services.speechQueue));
    m_commentSearchQueue = std::make_unique<CommentSearchQueue>(m_handleNameManager, m_nicoManager.get(),
                                                                std::move(services.commentSearchQueue));
    // The view pointers start out null and viewDidLoad() uses them unchecked, so the views have to
    // be built first.
    buildViews();
    viewDidLoad();
}

MainViewController::~MainViewController()
{
    // The session and the pollers stop calling before the views go away.
    m_nicoManager->setDelegate(nullptr);
    m_liveThumbnailManager->stop();
    m_kusaCommentDetector->stop();
    // The ranking manager is borrowed, not owned, and can outlive this view, so it has to be told
    // to let go of it.
    m_rankingManager->removeDelegate(this);
    LOG_DEBUG(QStringLiteral("deinit"));
}

// Fills only the members left empty, so a caller can replace a few services and take the defaults
// for the rest. Pointers taken from a shared() object are borrowed, and the view never deletes
// them.
MainViewController::Services MainViewController::completed(Services services)
{
    if (!services.nicoManager)
        services.nicoManager = makeNicoManager();
    if (!services.messageContainer)
        services.messageContainer = MessageContainer::create();
    if (!services.speechManager)
        services.speechManager = std::make_unique<SpeechManager>();
    if (!services.liveThumbnailManager)
        services.liveThumbnailManager = std::make_unique<LiveThumbnailManager>();
    if (!services.rankingManager)
        services.rankingManager = &RankingManager::shared();
    if (!services.notificationPresenter)
        services.notificationPresenter = &NotificationPresenter::shared();
    if (!services.kusaCommentDetector)
        services.kusaCommentDetector = std::make_unique<KusaCommentDetector>();
    if (!services.storeCommentDetector)
        services.storeCommentDetector = std::make_unique<StoreCommentDetector>();
    if (!services.handleNameManager)
        services.handleNameManager = &HandleNameManager::shared();
    if (!services.imageDownloader)
        services.imageDownloader = &ImageDownloader::shared();
    if (!services.scheduler)
        services.scheduler = Scheduler::main();
    // With this default the rows' dates are recorded in UTC.
    if (!services.clock)
        services.clock = &QDateTime::currentDateTimeUtc;
    if (!services.browserHelper)
        services.browserHelper = BrowserHelper::shared();
    if (!services.speechQueue)
        services.speechQueue = TaskQueue::background();
    if (!services.makeAuthWindowController) {
        services.makeAuthWindowController = [] {
            return StoryboardScene::AuthWindowController::authWindowController.instantiate();
        };
    }
    return services;
}

void MainViewController::viewDidLoad()
{
    configureViews();
    m_nicoManager->setDelegate(this);

    UserDefaults &defaults = UserDefaults::standard();
    changeEnableMuteUserIds(defaults.value(SettingsKeys::enableMuteUserIds));
    // When the stored value does not convert to a list, the changer is not called and the mute
    // list stays as it was. The same holds for the mute words below.
    if (const auto muteUserIds = SettingsValue::textDictionaryArray(defaults.value(SettingsKeys::muteUserIds.string())))
        changeMuteUserIds(*muteUserIds);
    changeEnableMuteWords(defaults.value(SettingsKeys::enableMuteWords));
    if (const auto muteWords = SettingsValue::textDictionaryArray(defaults.value(SettingsKeys::muteWords.string())))
        changeMuteWords(*muteWords);
    changeFontSize(float(defaults.value(SettingsKeys::fontSize)));
    m_commentAnonymouslyButton->setChecked(defaults.value(SettingsKeys::commentAnonymously));
    m_speechNameEnabled = defaults.value(SettingsKeys::commentSpeechEnableName);
    m_speechGiftEnabled = defaults.value(SettingsKeys::commentSpeechEnableGift);
    m_speechAdEnabled = defaults.value(SettingsKeys::commentSpeechEnableAd);
    changeEnableEmotionMessage(defaults.value(SettingsKeys::enableEmotionMessage));
    changeEnableDebugMessage(defaults.value(SettingsKeys::enableDebugMessage));

    // Posted, not called, so that the constructor has finished before the field is given the
    // focus.
    MainThread::post([this] { MainWindow::focusWhenSelected(m_liveUrlTextField); }, this);
}

void MainViewController::configureViews()
{
    addThinBorder(m_liveThumbnailImageView);
    m_debugReconnectButton->hide();
    m_debugExpireTokenButton->hide();
    m_liveUrlTextField->setPlaceholderText(L10n::liveUrlTextFieldPlaceholder());
    m_liveTitleLabel->setText(QStringLiteral("[") + L10n::liveTitle() + QStringLiteral("]"));
    m_providerNameLabel->setText(QStringLiteral("[") + L10n::userName() + QStringLiteral("]"));

    // A tip goes where the pointer rests: on the link button around a value.
    const auto describe = [](std::initializer_list<QWidget *> pointedAt, QLabel *value, const QString &toolTip) {
        for (QWidget *view : pointedAt)
            view->setToolTip(toolTip);
        // Only the value label gets the placeholder, while the tip goes to the views listed. For
        // visitors these are the icon and the label, for ad points just the button.
        value->setText(MainViewTexts::unknownValue);
    };
    describe({m_visitorsIconImageView, m_visitorsValueLabel}, m_visitorsValueLabel, L10n::visitorCount());
    describe({m_commentsIconImageView, m_commentsValueLabel}, m_commentsValueLabel, L10n::commentCount());
    describe({m_adPointsButton}, m_adPointsValueLabel, L10n::adPoints());
    describe({m_giftButton}, m_giftPointsLabel, L10n::giftPoints());

    m_autoUrlButton->setText(L10n::autoUrl());
    m_autoUrlButton->setToolTip(L10n::autoUrlDescription());
    m_speakButton->setText(L10n::speakComment());
    m_speakButton->setToolTip(L10n::speakCommentDescription());
    m_speakButton->setVisible(true);
    m_commentTextField->setPlaceholderText(L10n::commentTextFieldPlaceholder());
    m_elapsedTimeValueLabel->setText(MainViewTexts::unknownElapsedTime);

    for (QWidget *view : std::initializer_list<QWidget *>{m_activeUserIconImageView, m_activeUserValueLabel,
                                                          m_maxActiveUserValueLabel})
        view->setToolTip(L10n::activeUserDescription());
    for (QWidget *view : std::initializer_list<QWidget *>{m_rankingIconImageView, m_rankingValueLabel, m_rankingDateLabel})
        view->setToolTip(L10n::rankingDescription());
    resetRankingLabels();

    m_scrollView->addButtons(32);
    m_scrollView->updateButtonsEnabled();
    m_scrollView->hideButtons();
    m_scrollView->observeBoundsChangeNotification();

    configureTableView();
    configureCommentSearchBar();
    registerCellViews();
    configureActiveUserChart();
    configureWindowServices();

    // The state is cleared before the two update calls: they take no arguments and work from the
    // members.
    m_activeUserCount = 0;
    m_maxActiveUserCount = 0;
    m_activeUserHistory.clear();
    updateActiveUserLabels();
    updateActiveUserChart();

    // A child of no size: it takes no room and is there for its callback. Qt deletes children in
    // the base class's destructor, after this class's own members are gone, so the callback goes
    // through a weak pointer and does nothing once the view is on its way out.
    auto *appearanceMonitor = new AppearanceMonitorView(this);
    appearanceMonitor->setGeometry(0, 0, 0, 0);
    QPointer<MainViewController> weakSelf(this);
    appearanceMonitor->setOnAppearanceChanged([weakSelf] {
        if (weakSelf)
            weakSelf->appearanceChanged();
    });
}

void MainViewController::updateConnectionStatus(ConnectionStatus status)
{
    MainThread::post([this, status] { applyConnectionStatus(status); }, this);
}

void MainViewController::applyConnectionStatus(ConnectionStatus status)
{
    // While connecting only the connect button stays enabled, so the user
    // can stop a connection being prepared.
    const bool connecting = status == ConnectionStatus::connecting;
    m_grabUrlButton->setEnabled(!connecting);
    m_liveUrlTextField->setEnabled(!connecting);
    m_connectButton->setEnabled(true);
    // Two pictures serve three states: connecting and connected both show the stop picture.
    setConnectButtonImage(status == ConnectionStatus::disconnected ? QStringLiteral("play_arrow_black")
                                                                   : QStringLiteral("stop_black"));
    if (connecting)
        startProgressAnimation();
    else
        stopProgressAnimation();
}

void MainViewController::setConnectButtonImage(const QString &name)
{
    // An icon made from a pixmap does not carry the asset's name, so the name is kept beside it
    // for connectButtonImageName().
    m_connectButtonImageName = name;
    m_connectButton->setIcon(QIcon(QPixmap::fromImage(Images::image(name))));
}

void MainViewController::startProgressAnimation()
{
    // A busy bar while it animates, nothing while it is still.
    m_progressIndicator->setRange(0, 0);
    m_progressIndicator->setVisible(true);
}

void MainViewController::stopProgressAnimation()
{
    // The range has to leave 0 to 0 as well: hiding the bar alone would let
    // isProgressIndicatorAnimating() go on answering true.
    m_progressIndicator->setRange(0, 1);
    m_progressIndicator->setVisible(false);
}

// The bar's range is the only record of the state: Qt shows a busy bar when minimum and maximum
// are both 0, and startProgressAnimation() sets exactly that.
bool MainViewController::isProgressIndicatorAnimating() const
{
    return m_progressIndicator->maximum() == 0;
}

void MainViewController::logSystemMessageToTable(const QString &message)
{
    // The text is captured by value because the row is made later, when the caller's string may be
    // gone.
    MainThread::post([this, message] { appendSystemRow(message); }, this);
}

void MainViewController::logDebugMessageToTable(const QString &message)
{
    LOG_DEBUG(message);
    MainThread::post([this, message] { appendDebugRow(message); }, this);
}

void MainViewController::appendSystemRow(const QString &message)
{
    appendOwnRow(SystemMessage{message});
}

void MainViewController::appendDebugRow(const QString &message)
{
    appendOwnRow(DebugMessage{message, 1});
}

// Adds one row of the window's own, as opposed to a chat of the session. The store's answer
// selects one of three ways: updatedPosition names an earlier row that took in a repeated debug
// line, appended means a new shown row with count as the new total, and with neither there is
// nothing to show.
void MainViewController::appendOwnRow(const Message::ContentType &content)
{
    MessageContainer::AppendResult result;
    {
        const MessageContainer::Lock lock = m_messageContainer->lock();
        // The number is fetched and used under one lock, so no other writer that takes the lock
        // can get the same number in between.
        result = m_messageContainer->appendMessage(Message{m_messageContainer->messageNo(), content, m_clock()});
    }
    // A repeated debug line went into the row before it.
    if (result.updatedPosition) {
        refreshMergedRow(*result.updatedPosition);
        return;
    }
    if (!result.appended)
        return;
    std::optional<Message> last;
    {
        const MessageContainer::Lock lock = m_messageContainer->lock();
        const MessageList &shown = m_messageContainer->filteredMessages();
        if (!shown.isEmpty())
            last = shown.last();
    }
    // The search gets the row before the table does, with the index it will have there: a count of
    // 8 puts the new row at 7.
    if (last)
        matchAppendedRows({*last}, result.count - 1);
    insertLastRow(result.count);
}

// Only the first waiting row tests the end position and posts the insertion; later ones just raise
// the count. If a table of 10 rows gets three more in one turn, the counts 11, 12 and 13 leave one
// entry with 13 and one posted call. Testing again for later rows would add nothing, as the table
// has not changed yet.
void MainViewController::insertLastRow(qsizetype count)
{
    if (m_rowsAtEnd) {
        m_rowsAtEnd->count = count;
        return;
    }
    m_rowsAtEnd = RowsAtEnd{count, isTableAtEnd()};
    MainThread::post([this] { insertRowsAtEnd(); }, this);
}

void MainViewController::insertRowsAtEnd()
{
    // Taking the entry and clearing it in one step allows an extra call: refreshMergedRow() may
    // insert the rows early, and the call already posted for them then finds nothing. Clearing
    // also lets the next new row post a call of its own.
    const std::optional<RowsAtEnd> rows = std::exchange(m_rowsAtEnd, std::nullopt);
    if (!rows)
        return;
    // Read before rowsAppended() raises it. With 10 rows in the table and a count of 13, the first
    // new row is 10.
    const int firstNewRow = m_tableModel->rowCount();
    m_tableModel->rowsAppended(rows->count);
    if (rows->atEnd) {
        // Measured before the scroll, so the table moves once to its new end.
        m_visibleRowHeights->applyToRowsAtEnd(firstNewRow);
        scrollTableToBottom();
    }
    updateCommentSearchStatusLabel();
}

void MainViewController::refreshMergedRow(qsizetype position)
{
    // The merged row may itself still be waiting, as when a debug line and its repeat arrive in
    // one turn. Without this insertion the table would not know the row, and the row count check
    // below would skip the refresh.
    insertRowsAtEnd();
    std::optional<Message> row;
    {
        const MessageContainer::Lock lock = m_messageContainer->lock();
        const MessageList &shown = m_messageContainer->filteredMessages();
        if (position >= 0 && position < shown.size())
            row = shown.at(position);
    }
    // A merged row outside the shown rows (the table changed meanwhile)
    // has nothing to refresh.
    if (!row || position >= m_tableModel->rowCount())
        return;
    // Taken before the height can change: a longer repeat count may wrap the text onto another
    // line, and the taller table might then no longer count as being at its end.
    const bool atEnd = isTableAtEnd();
    rematchRefreshedRow(position, *row);
    // The height measured for the old text has to leave the cache before updateVisibleRowHeights()
    // runs, or the row could keep it.
    m_rowHeightCache.remove(row->messageNo);
    m_tableModel->refreshRow(int(position));
    updateVisibleRowHeights();
    if (atEnd)
        scrollTableToBottom();
    updateCommentSearchStatusLabel();
}

// Makes the window on the first call, sets the delegate that one time and returns the same window
// from then on. The view keeps ownership; the caller gets a borrowed pointer.
AuthWindowController *MainViewController::authWindowController()
{
    if (!m_authWindowController) {
        m_authWindowController = m_makeAuthWindowController();
        m_authWindowController->setDelegate(this);
    }
    return m_authWindowController.get();
}

void MainViewController::authWindowControllerDidCompleteLogin(AuthWindowController *)
{
    logSystemMessageToTable(L10n::loginCompleted());
}

void MainViewController::kusaCommentDetectorDidDetectKusa()
{
    // The delegate is held weakly, so it is fetched once and tested; when it is gone, the
    // detection is dropped.
    if (MainViewControllerDelegate *delegate = m_delegate.get())
        delegate->mainViewControllerDidDetectKusaComment();
}

void MainViewController::kusaCommentDetectorDidReceiveDebugMessage(const QString &message)
{
    logDebugMessageToTable(message);
}

// Gives the provider's id of the current program, or an empty string while no program is set, so
// callers have to allow for an empty id.
QString MainViewController::communityId() const
{
    return m_live ? m_live->programProvider.programProviderId : QString();
}

// A plain number in the scheduler's own time. Row dates come from m_clock, a separate service, so
// the two must not be compared with each other.
double MainViewController::now() const
{
    return m_scheduler->now();
}
