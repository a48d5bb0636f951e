// What the window does on each report of its live session.

#include "MainViewController.h"

#include "CommentHandleName.h"
#include "CommentTableModel.h"
#include "Controllers/CustomView/ButtonScrollView.h"
#include "Controllers/CustomView/ClickTableView.h"
#include "Controllers/CustomView/PointingHandButton.h"
#include "Extensions/Views/PlainText.h"
#include "Extensions/Views/ScrollAreaScrolling.h"
#include "Infrastructures/Async/RepeatingTimer.h"
#include "Infrastructures/MainThread.h"
#include "Infrastructures/SettingsKeys.h"
#include "Infrastructures/UserDefaults.h"
#include "L10n.h"
#include "Managers/AuthManager/AuthManagerProtocol.h"
#include "MainViewTexts.h"
#include "MainWindow.h"
#include "Managers/CommentDetector/StoreCommentDetector.h"
#include "Managers/HandleNameManager/HandleNameManager.h"
#include "Managers/MessageContainer/MessageContainer.h"
#include "Managers/NotificationPresenter/NotificationPresenter.h"

#include <QLabel>
#include <QLineEdit>

namespace {

constexpr double elapsedTimeInterval = 1.0;
// In seconds. One sample every 5 seconds means that the chart's 1200 seconds hold about 240 of
// them.
constexpr double activeUserInterval = 5.0;

} // namespace

void MainViewController::nicoManagerWillPrepareLive(NicoManagerType *)
{
    // Lets nicoManagerDidDisconnect() take a disconnect seriously that comes before the connection
    // stands; with both flags false it only logs a debug line.
    m_connectingToLive = true;
    updateConnectionStatus(ConnectionStatus::connecting);
}

void MainViewController::nicoManagerNeedsToken(NicoManagerType *)
{
    // The session has already ended with `failure`; what is left is the sign-in.
    AuthWindowController *controller = authWindowController();
    // The address of the sign-in page comes from the view controller's auth manager, so without a
    // view controller no sign-in is shown.
    if (AuthViewController *viewController = controller->authViewController())
        controller->showSignIn(viewController->authManager()->authWebUrl());
}

void MainViewController::nicoManagerDidReceiveDebugMessage(NicoManagerType *, const QString &message)
{
    logDebugMessageToTable(message);
}

// What is started depends on two questions. A new live broadcast gets timers, thumbnails, the
// detector, ranking and cleared counts; a reconnect to it gets the timers alone. A new time shift
// gets thumbnails and cleared labels, and a reconnect to that nothing beyond the title texts.
void MainViewController::nicoManagerDidPrepareLive(NicoManagerType *, const QString &userNickname, const Live &live,
                                                   const NicoConnectContext &context)
{
    // Stored before anything else: chats are dropped while no live is set, and the notification
    // takes its title, provider and identifier from here.
    m_live = live;
    if (MainViewControllerDelegate *delegate = m_delegate.get())
        delegate->mainViewControllerDidPrepareLive(live.title, live.programProvider.name);
    updateLiveInfo(live);

    if (!live.isTimeShift) {
        // Also needed on a reconnect, because nicoManagerDidDisconnect() stops the timers in that
        // case too.
        startTimers();
        // These are left alone on a reconnect: the disconnect before it did not stop them, and the
        // active user history goes on in the same chart.
        if (!context.isReconnect()) {
            m_liveThumbnailManager->start(live.liveProgramId, this);
            m_kusaCommentDetector->start(this);
            m_cellViewFlashed.clear();
            resetActiveUsers();
            m_rankingManager->addDelegate(this, live.liveProgramId);
            logSystemMessageToTable(L10n::preparedLive(userNickname));
            MainWindow::focusWhenSelected(m_commentTextField);
        }
        logRankingManagerState();
        return;
    }
    if (context.isReconnect())
        return;
    m_liveThumbnailManager->start(live.liveProgramId, this);
    m_cellViewFlashed.clear();
    // No timer runs for a time shift, so the elapsed time, counts and rank of an earlier live
    // would otherwise stay in the header.
    resetElapsedLabel();
    resetActiveUsers();
    resetRankingLabels();
    logSystemMessageToTable(L10n::preparedLive(userNickname));
}

void MainViewController::startTimers()
{
    // A timer is never replaced while it still runs: a preparation that
    // follows another without a disconnect in between would add a second one.
    stopTimers();
    m_elapsedTimeTimer = std::make_unique<RepeatingTimer>(m_scheduler, elapsedTimeInterval,
                                                          [this] { updateElapsedLabelValue(); });
    m_activeUserTimer = std::make_unique<RepeatingTimer>(m_scheduler, activeUserInterval,
                                                         [this] { calculateAndUpdateActiveUser(); });
}

// Can be called before the timers were ever made, as startTimers() does the first time, hence the
// null tests. The stopped objects stay until startTimers() puts new ones in their place.
void MainViewController::stopTimers()
{
    if (m_elapsedTimeTimer)
        m_elapsedTimeTimer->invalidate();
    if (m_activeUserTimer)
        m_activeUserTimer->invalidate();
}

// Takes back whatever nicoManagerDidPrepareLive() may have started, without asking whether it did:
// timers, thumbnails, detector and the ranking delegate.
void MainViewController::nicoManagerDidFailToPrepareLive(NicoManagerType *, const ErrorPtr &error)
{
    m_connectingToLive = false;
    logSystemMessageToTable(L10n::failedToPrepareLive(MainViewTexts::preparationFailureReason(error)));
    updateConnectionStatus(ConnectionStatus::disconnected);
    // A preparation can fail after an earlier one of the same session had
    // started the timers (a reconnect whose look-up fails).
    stopTimers();
    m_liveThumbnailManager->stop();
    m_kusaCommentDetector->stop();
    m_rankingManager->removeDelegate(this);
    logRankingManagerState();
}

void MainViewController::nicoManagerDidConnectToLive(NicoManagerType *, const NicoConnectContext &context)
{
    // A second report without a disconnect in between would log the row and show the notification
    // again.
    if (m_connectedToLive)
        return;
    m_connectedToLive = true;
    m_connectingToLive = false;
    // Kept over reconnects, so it stays the moment of the first connection.
    if (!context.isReconnect())
        m_liveStartedDate = m_clock();
    // Some contexts may have no text; then there is neither a row nor a notification. A reconnect
    // can log a row but shows no notification.
    if (const std::optional<QString> text = MainViewTexts::connectedRowText(context)) {
        logSystemMessageToTable(*text);
        if (!context.isReconnect())
            showLiveNotification(*text);
    }
    updateConnectionStatus(ConnectionStatus::connected);
    updateSpeechManagerState();
}

void MainViewController::nicoManagerDidReceiveChat(NicoManagerType *, const Chat &chat)
{
    if (!m_live)
        return;
    // Comes before the row is appended: the search also matches names, so a name declared in this
    // very comment is already known when its row is matched.
    storeHandleName(chat.userId, chat.comment, communityId());
    appendChat(chat);
    reloadUserWindows(chat.userId);
    // The store, kusa and gift checks are independent of each other, so one chat can set off
    // several of them.
    if (m_storeCommentDetector->detect(chat)) {
        if (MainViewControllerDelegate *delegate = m_delegate.get())
            delegate->mainViewControllerDidDetectStoreComment();
    }
    m_kusaCommentDetector->add(chat);
    if (MainViewTexts::isGiftAnnouncement(chat)) {
        if (MainViewControllerDelegate *delegate = m_delegate.get())
            delegate->mainViewControllerDidReceiveGift();
    }
}

void MainViewController::storeHandleName(const QString &userId, const QString &comment, const QString &communityId)
{
    // A comment that declares no name changes nothing, so a name stored earlier for the user
    // stays.
    if (const std::optional<QString> name = CommentHandleName::declaredName(comment))
        m_handleNameManager->setHandleName(*name, userId, communityId);
}

void MainViewController::appendChat(const Chat &chat)
{
    // The chat is captured by value, because the caller's reference need not live until the block
    // runs.
    MainThread::post([this, chat] { appendChatRow(chat); }, this);
}

// Adds one chat on the main thread: into the container, then into the search matches, then into
// the table, and last to speech. A chat the container did not append stops after the first step.
void MainViewController::appendChatRow(const Chat &chat)
{
    const MessageContainer::AppendChatResult result = m_messageContainer->appendChat(chat);
    // The new row is the last one, so its index is the count less one: with 5 shown rows after the
    // append it is row 4. The match is recorded before the row goes into the table.
    if (result.appended && result.message)
        matchAppendedRows({*result.message}, result.count - 1);
    if (result.appended)
        insertLastRow(result.count);
    if (result.appended && result.message)
        handleSpeech(*result.message);
}

// Past comments store names and add rows, but are not spoken and do not go through the store, kusa
// and gift checks that nicoManagerDidReceiveChat() makes.
void MainViewController::nicoManagerDidReceiveHistory(NicoManagerType *, const QList<Chat> &chats, bool isFirst)
{
    if (m_live) {
        const QString community = communityId();
        // The names of the whole batch are stored before its first row is appended, so a name
        // declared late in the batch also counts when its earlier rows are matched.
        for (const Chat &chat : chats)
            storeHandleName(chat.userId, chat.comment, community);
        appendChats(chats, isFirst);
    }
    // Counts the chats received, not the rows shown, and is logged even when no live is set.
    logSystemMessageToTable(L10n::receivedComments(chats.size()));
}

void MainViewController::appendChats(const QList<Chat> &chats, bool isFirst)
{
    MainThread::post([this, chats, isFirst] { appendChatRows(chats, isFirst); }, this);
}

void MainViewController::appendChatRows(const QList<Chat> &chats, bool isFirst)
{
    // Has to be asked before the batch goes in: once rows are added, the old end is no longer the
    // end of the table. The first batch scrolls down in any case.
    const bool scrollsToEnd = isFirst || isTableAtEnd();
    qsizetype firstIndex = 0;
    {
        const MessageContainer::Lock lock = m_messageContainer->lock();
        // The number of rows shown so far is the index of the first new one: with 120 rows the
        // batch starts at row 120. The lock is held just for this reading.
        firstIndex = m_messageContainer->filteredMessages().size();
    }
    QList<Message> appended;
    for (const Chat &chat : chats) {
        const MessageContainer::AppendChatResult result = m_messageContainer->appendChat(chat);
        // Only messages that were appended are collected, so that a place in this list plus the
        // first index is the row. If the middle one of three chats is left out, the other two are
        // rows 120 and 121.
        if (result.appended && result.message)
            appended.append(*result.message);
    }
    matchAppendedRows(appended, firstIndex);
    // One reload for the whole batch, where a single chat inserts its own row instead.
    reloadTable();
    updateCommentSearchStatusLabel();
    MainThread::post(
        [this, scrollsToEnd] {
            // Scrollers do not flash here: that is all a batch that keeps the
            // reader's position would do.
            if (scrollsToEnd)
                scrollTableToBottom();
            m_scrollView->updateButtonsEnabled();
        },
        this);
}

void MainViewController::nicoManagerDidReceiveHistoryProgress(NicoManagerType *, int64_t chatCount,
                                                              int64_t segmentCount)
{
    logSystemMessageToTable(L10n::receivingComments(chatCount, segmentCount));
}

void MainViewController::nicoManagerDidWaitForRateLimit(NicoManagerType *)
{
    logSystemMessageToTable(L10n::commentRateLimitWaiting());
}

void MainViewController::nicoManagerDidDisconnect(NicoManagerType *, const NicoDisconnectContext &context)
{
    // Has to come first: the notice is built from both flags, and they are changed further down.
    logDebugMessageToTable(MainViewTexts::disconnectNotice(context, m_connectedToLive, m_connectingToLive));
    // Neither connected nor connecting means that there is no session to end, so the debug line is
    // all that is left of this report.
    if (!m_connectedToLive && !m_connectingToLive)
        return;
    if (const std::optional<QString> text = MainViewTexts::disconnectedRowText(context)) {
        logSystemMessageToTable(*text);
        // Only a normal end is notified; other disconnects get a row at most.
        if (context.which() == NicoDisconnectContext::Case::normal)
            showLiveNotification(*text);
    }
    stopTimers();
    m_connectedToLive = false;
    updateSpeechManagerState();
    // A reconnect counts as connecting again and leaves thumbnails, detector and ranking running.
    // Stopping them here would end them for the rest of the session, as
    // nicoManagerDidPrepareLive() does not start them for a reconnect.
    if (context.which() == NicoDisconnectContext::Case::reconnect) {
        m_connectingToLive = true;
        updateConnectionStatus(ConnectionStatus::connecting);
    } else {
        m_connectingToLive = false;
        updateConnectionStatus(ConnectionStatus::disconnected);
        m_liveThumbnailManager->stop();
        m_kusaCommentDetector->stop();
        m_rankingManager->removeDelegate(this);
    }
    // Logged after the delegate may have been removed, so the line tells the state that remains.
    logRankingManagerState();
    MainThread::post([this] { notifyWindowDisconnected(); }, this);
}

void MainViewController::nicoManagerWillReconnect(NicoManagerType *, NicoReconnectReason reason)
{
    logSystemMessageToTable(L10n::commentReconnecting());
    logDebugMessageToTable(MainViewTexts::reconnectingNotice(reason));
}

void MainViewController::nicoManagerDidReceiveStatistics(NicoManagerType *, int64_t viewers, int64_t comments,
                                                         std::optional<int64_t> adPoints,
                                                         std::optional<int64_t> giftPoints)
{
    const QString visitors = MainViewTexts::statisticText(viewers);
    const QString commentCount = MainViewTexts::statisticText(comments);
    const QString ads = MainViewTexts::statisticText(adPoints);
    const QString gifts = MainViewTexts::statisticText(giftPoints);
    // The four texts are set in one block, so the header shows the numbers of a single report
    // together.
    MainThread::post(
        [this, visitors, commentCount, ads, gifts] {
            m_visitorsValueLabel->setText(visitors);
            m_commentsValueLabel->setText(commentCount);
            m_adPointsValueLabel->setText(ads);
            m_giftPointsLabel->setText(gifts);
        },
        this);
}

void MainViewController::updateLiveInfo(const Live &live)
{
    // Only the two strings needed are copied into the block, not the whole live.
    MainThread::post(
        [this, title = live.title, name = live.programProvider.name] {
            // The label has one line and may shorten the title to fit the window; the tool tip on
            // the button around it gives the title as well.
            m_liveTitleLabel->setText(PlainText::oneLine(title));
            m_liveTitleButton->setToolTip(PlainText::toolTip(title));
            m_providerNameLabel->setText(PlainText::oneLine(name));
            m_communityTitleButton->setToolTip(PlainText::toolTip(name));
        },
        this);
}

// Clears the state first and redraws from it afterwards: the empty history makes the labels show
// the unknown text and the chart its no-data text.
void MainViewController::resetActiveUsers()
{
    m_activeUserCount = 0;
    m_maxActiveUserCount = 0;
    m_activeUserHistory.clear();
    updateActiveUserLabels();
    updateActiveUserChart();
}

void MainViewController::logRankingManagerState()
{
    logDebugMessageToTable(MainViewTexts::rankingManagerState(m_rankingManager->isQueryTimerRunning()));
}

void MainViewController::notifyWindowDisconnected()
{
    // The delegate is looked up when the posted block runs, so one that has gone by then is simply
    // skipped.
    if (MainViewControllerDelegate *delegate = m_delegate.get())
        delegate->clearTitleMarks();
}

void MainViewController::showLiveNotification(const QString &title)
{
    // No notification when the setting is off, when no live has been prepared, or for a time
    // shift.
    if (!UserDefaults::standard().value(SettingsKeys::enableLiveNotification) || !m_live || m_live->isTimeShift)
        return;
    // The body has two lines, the live's title above the provider's name.
    m_notificationPresenter->show(title, m_live->title + QStringLiteral("\n") + m_live->programProvider.name,
                                  m_live->liveProgramId, m_live->programProvider.icons.uri150x150);
}
