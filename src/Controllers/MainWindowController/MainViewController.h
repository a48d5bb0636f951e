#pragma once

// The content of every main window and tab: follows one live program at a
// time and shows its comments live, with the program's header above.
//
//   MainViewController view;                     // builds its own session and services
//   view.setDelegate(windowController);          // held weakly
//   view.liveUrlTextField()->setText("lv123456789");
//   view.connectLive();
//   view.logSystemMessageToTable(text);          // any thread
//   view.logDebugMessageToTable(text);           // any thread
//
// It owns everything of one window's session: the live-session manager, the
// message store behind the comment table, the speech manager, the thumbnail
// poller and the two comment detectors; it shares the ranking poller and the
// notification presenter with every other window and is the delegate of all
// of them. The session's reactions arrive on the main thread; every view
// change they cause is posted to the main queue, so views change in the
// order of the reactions.
//
// The comment table draws only the rows on screen: cells are painted by one
// delegate per column, row heights are measured once per row (cached by the
// row's message number) when the row is first shown, and rows not shown yet
// carry the minimum row height as an estimate.

#include "Infrastructures/Async/Scheduler.h"
#include "Infrastructures/WeaklyReferenced.h"
#include "Managers/CommentCopier/CommentCopier.h"
#include "Managers/CommentDetector/KusaCommentDetector.h"
#include "Managers/CommentDetector/StoreCommentDetector.h"
#include "Managers/LiveThumbnailManager/LiveThumbnailManager.h"
#include "Managers/NicoManager/NicoManagerDelegate.h"
#include "Managers/NicoManager/NicoManagerType.h"
#include "Managers/RankingManager/RankingManager.h"
#include "Managers/SpeechManager/SpeechManager.h"
#include "Controllers/AuthWindowController/AuthWindowController.h"
#include "Controllers/UserWindowController/UserWindowControllerDelegate.h"
#include "Controllers/MainWindowController/KeepAtEndRule.h"
#include "Controllers/MainWindowController/CommentSearchMatcher.h"
#include "Controllers/MainWindowController/CommentSearchState.h"
#include "Controllers/MainWindowController/MainViewControllerDelegate.h"
#include "Controllers/MainWindowController/RowHeightCache.h"
#include "Controllers/MainWindowController/TableCellView/AttributedText.h"
#include "Controllers/MainWindowController/TableCellView/TextLayoutCache.h"
#include "Extensions/Views/BackgroundFlash.h"
#include "Extensions/Views/TextCommandFilter.h"
#include "Infrastructures/SettingsKeys.h"
#include "Models/Live.h"
#include "Models/Message.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPair>
#include <QPoint>
#include <QPointer>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class BrowserHelperType;
class ButtonScrollView;
class CommentSearchQueue;
class ClickTableView;
class CommentTableModel;
class HandleNameAddViewController;
class HandleNameManager;
class ImageDownloader;
class LiveThumbnailImageView;
class MenuDelegate;
class MessageContainer;
class NotificationPresenterProtocol;
class PointingHandButton;
class QAbstractButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class RepeatingTimer;
class SpeechHandOff;
class TaskQueue;
class TableCellView;
class UserWindowController;
class VisibleRowHeights;

class QChart;
class QChartView;
class QLineSeries;
class QValueAxis;

class MainViewController : public QWidget,
                           public NicoManagerDelegate,
                           public LiveThumbnailManagerDelegate,
                           public KusaCommentDetectorDelegate,
                           public RankingManagerDelegate,
                           public AuthWindowControllerDelegate,
                           public UserWindowControllerDelegate
{
    Q_OBJECT
public:
    enum class ConnectionStatus { disconnected, connecting, connected };
    enum class CommentSearchDirection { forward, backward };

    // What one window is made of. Members left empty get the real ones:
    // a new session with its comment-stream client, a new store, speech
    // manager, thumbnail poller and detectors, the shared ranking poller,
    // notification presenter and handle-name store, the main event loop's
    // timers and the system clock.
    struct Services {
        std::unique_ptr<NicoManagerType> nicoManager;
        std::shared_ptr<MessageContainer> messageContainer;
        std::unique_ptr<SpeechManager> speechManager;
        std::unique_ptr<LiveThumbnailManagerType> liveThumbnailManager;
        RankingManagerType *rankingManager = nullptr;
        NotificationPresenterProtocol *notificationPresenter = nullptr;
        std::unique_ptr<KusaCommentDetectorType> kusaCommentDetector;
        std::unique_ptr<StoreCommentDetectorType> storeCommentDetector;
        HandleNameManager *handleNameManager = nullptr;
        // Pictures of the header and the cells.
        ImageDownloader *imageDownloader = nullptr;
        // The header's timers, the flashes and the cells' animations.
        std::shared_ptr<Scheduler> scheduler;
        // The wall clock: elapsed time and active-user samples.
        std::function<QDateTime()> clock;
        // The sign-in window, made on first use.
        std::function<std::unique_ptr<AuthWindowController>()> makeAuthWindowController;
        // The browser whose current tab the grab action reads.
        std::shared_ptr<BrowserHelperType> browserHelper;
        // Where comments are handed to the speech manager: a background pool.
        std::shared_ptr<TaskQueue> speechQueue;
        // Runs the comment searches, one at a time: a pool of one thread of
        // the window's own.
        std::shared_ptr<TaskQueue> commentSearchQueue;
    };

    // Row heights as the table uses them.
    static constexpr double keepAtEndMargin = KeepAtEndRule::margin;
    static constexpr double defaultMinimumRowHeight = 17;
    static constexpr double defaultFontSize = SettingsKeys::defaultFontSize;
    static constexpr double giftRowMinimumHeight = 32;
    static constexpr double flashDuration = 1.5;
    // Laid-out comment texts kept: several screens of rows.
    static constexpr int commentLayoutsKept = 512;

    explicit MainViewController(QWidget *parent = nullptr);
    explicit MainViewController(Services services, QWidget *parent = nullptr);
    ~MainViewController() override;

    MainViewControllerDelegate *delegate() const { return m_delegate.get(); }
    void setDelegate(MainViewControllerDelegate *delegate) { m_delegate.reset(delegate); }

    // Services.
    NicoManagerType *nicoManager() const { return m_nicoManager.get(); }
    const std::shared_ptr<MessageContainer> &messageContainer() const { return m_messageContainer; }
    SpeechManager *speechManager() const { return m_speechManager.get(); }

    // State.
    const std::optional<Live> &live() const { return m_live; }
    bool connectedToLive() const { return m_connectedToLive; }
    bool connectingToLive() const { return m_connectingToLive; }
    const std::optional<QDateTime> &liveStartedDate() const { return m_liveStartedDate; }
    double minimumRowHeight() const { return m_minimumRowHeight; }
    double tableViewFontSize() const { return m_tableViewFontSize; }
    int activeUserCount() const { return m_activeUserCount; }
    int maxActiveUserCount() const { return m_maxActiveUserCount; }
    const QList<QPair<QDateTime, int>> &activeUserHistory() const { return m_activeUserHistory; }
    bool speechNameEnabled() const { return m_speechNameEnabled; }
    bool speechGiftEnabled() const { return m_speechGiftEnabled; }
    bool speechAdEnabled() const { return m_speechAdEnabled; }
    void setSpeechNameEnabled(bool enabled) { m_speechNameEnabled = enabled; }
    void setSpeechGiftEnabled(bool enabled) { m_speechGiftEnabled = enabled; }
    void setSpeechAdEnabled(bool enabled) { m_speechAdEnabled = enabled; }

    // The views of the window (the outlets of its form).
    QPushButton *grabUrlButton() const { return m_grabUrlButton; }
    QLineEdit *liveUrlTextField() const { return m_liveUrlTextField; }
    QPushButton *debugReconnectButton() const { return m_debugReconnectButton; }
    QPushButton *debugExpireTokenButton() const { return m_debugExpireTokenButton; }
    QPushButton *connectButton() const { return m_connectButton; }
    LiveThumbnailImageView *liveThumbnailImageView() const { return m_liveThumbnailImageView; }
    QLabel *liveTitleLabel() const { return m_liveTitleLabel; }
    QLabel *providerNameLabel() const { return m_providerNameLabel; }
    QLabel *visitorsValueLabel() const { return m_visitorsValueLabel; }
    QLabel *commentsValueLabel() const { return m_commentsValueLabel; }
    QLabel *adPointsValueLabel() const { return m_adPointsValueLabel; }
    QLabel *giftPointsLabel() const { return m_giftPointsLabel; }
    QCheckBox *autoUrlButton() const { return m_autoUrlButton; }
    QCheckBox *speakButton() const { return m_speakButton; }
    PointingHandButton *liveTitleButton() const { return m_liveTitleButton; }
    PointingHandButton *communityTitleButton() const { return m_communityTitleButton; }
    PointingHandButton *adPointsButton() const { return m_adPointsButton; }
    PointingHandButton *giftButton() const { return m_giftButton; }
    ButtonScrollView *scrollView() const { return m_scrollView; }
    ClickTableView *tableView() const { return m_tableView; }
    QWidget *commentSearchContainerView() const { return m_commentSearchContainerView; }
    QLineEdit *commentTextField() const { return m_commentTextField; }
    QCheckBox *commentAnonymouslyButton() const { return m_commentAnonymouslyButton; }
    QLabel *elapsedTimeValueLabel() const { return m_elapsedTimeValueLabel; }
    QLabel *activeUserValueLabel() const { return m_activeUserValueLabel; }
    QLabel *maxActiveUserValueLabel() const { return m_maxActiveUserValueLabel; }
    QChartView *activeUserChartView() const { return m_activeUserChartView; }
    QValueAxis *activeUserChartValueAxis() const { return m_activeUserChartAxisY; }
    QValueAxis *activeUserChartTimeAxis() const { return m_activeUserChartAxisX; }
    QLineSeries *activeUserChartSeries() const { return m_activeUserChartSeries; }
    QLabel *activeUserChartNoDataLabel() const { return m_activeUserChartNoDataLabel; }
    QLabel *rankingValueLabel() const { return m_rankingValueLabel; }
    QLabel *rankingDateLabel() const { return m_rankingDateLabel; }
    QProgressBar *progressIndicator() const { return m_progressIndicator; }
    CommentTableModel *tableModel() const { return m_tableModel; }
    TableCellView *cellView(int column) const;
    // The asset shown by the connect button: "play_arrow_black" or "stop_black".
    QString connectButtonImageName() const { return m_connectButtonImageName; }
    bool isProgressIndicatorAnimating() const;

    // Connection status shown by the connect controls; posted to the main queue.
    void updateConnectionStatus(ConnectionStatus status);

    // The two ways to show a text in the comment table. Any thread; rows are
    // appended on the main queue in call order.
    void logSystemMessageToTable(const QString &message);
    void logDebugMessageToTable(const QString &message);

    // The sign-in window, made on first use.
    AuthWindowController *authWindowController();

    // NicoManagerDelegate: the session's reactions.
    void nicoManagerWillPrepareLive(NicoManagerType *manager) override;
    void nicoManagerNeedsToken(NicoManagerType *manager) override;
    void nicoManagerDidReceiveDebugMessage(NicoManagerType *manager, const QString &message) override;
    void nicoManagerDidPrepareLive(NicoManagerType *manager, const QString &userNickname, const Live &live,
                                   const NicoConnectContext &context) override;
    void nicoManagerDidFailToPrepareLive(NicoManagerType *manager, const ErrorPtr &error) override;
    void nicoManagerDidConnectToLive(NicoManagerType *manager, const NicoConnectContext &context) override;
    void nicoManagerDidReceiveChat(NicoManagerType *manager, const Chat &chat) override;
    void nicoManagerDidReceiveHistory(NicoManagerType *manager, const QList<Chat> &chats, bool isFirst) override;
    void nicoManagerDidReceiveHistoryProgress(NicoManagerType *manager, int64_t chatCount,
                                              int64_t segmentCount) override;
    void nicoManagerDidWaitForRateLimit(NicoManagerType *manager) override;
    void nicoManagerDidDisconnect(NicoManagerType *manager, const NicoDisconnectContext &context) override;
    void nicoManagerWillReconnect(NicoManagerType *manager, NicoReconnectReason reason) override;
    void nicoManagerDidReceiveStatistics(NicoManagerType *manager, int64_t viewers, int64_t comments,
                                         std::optional<int64_t> adPoints, std::optional<int64_t> giftPoints) override;

    // Rows of the session.
    void appendChat(const Chat &chat);
    void appendChats(const QList<Chat> &chats, bool isFirst);
    void updateLiveInfo(const Live &live);
    void stopTimers();
    void resetActiveUsers();
    void logRankingManagerState();
    void notifyWindowDisconnected();
    void showLiveNotification(const QString &title);

    // Live header and timers.
    void updateElapsedLabelValue();
    void resetElapsedLabel();
    void calculateAndUpdateActiveUser();
    void updateActiveUserLabels();
    void updateActiveUserChart();
    void rankingManagerDidUpdateRank(std::optional<int> rank, std::optional<QDateTime> rankUpdatedDate) override;
    void rankingManagerDidReceiveDebugMessage(const QString &message) override;
    void liveThumbnailManagerDidGetThumbnailUrl(LiveThumbnailManagerType *manager, const QUrl &thumbnailUrl,
                                                const QString &liveProgramId) override;

    // KusaCommentDetectorDelegate, AuthWindowControllerDelegate.
    void kusaCommentDetectorDidDetectKusa() override;
    void kusaCommentDetectorDidReceiveDebugMessage(const QString &message) override;
    void authWindowControllerDidCompleteLogin(AuthWindowController *controller) override;

    // Comment table.
    double heightOfRow(int row);
    double calculateRowHeight(const Message &message, double commentColumnWidth) const;
    AttributedText commentTextAndAttributes(const Message &message) const;
    AttributedText highlightedComment(const AttributedText &comment) const;
    void tableViewColumnDidResize(int column);
    void tableViewSelectionDidChange();
    void copySelectedRows(const QList<int> &rows);
    void appearanceChanged();
    // Whether the end of the table is in view (within 16 points).
    bool isTableAtEnd() const;
    // How many rows have a measured height.
    qsizetype rowHeightCacheCount() const { return m_rowHeightCache.size(); }
    bool hasCachedRowHeight(int64_t messageNo) const { return m_rowHeightCache.contains(messageNo); }
    // The cells that have flashed once, by row number and column.
    bool cellViewFlashed(const QString &key) const { return m_cellViewFlashed.value(key, false); }
    // The cells whose flash is still fading, by the same key.
    QStringList flashingCells() const { return m_cellFlashes.keys(); }

    // Settings appliers.
    // The stored size, brought into the zoom range.
    void changeFontSize(float stored);
    void changeEnableMuteUserIds(bool enabled);
    void changeMuteUserIds(const QVariantList &muteUserIds);
    void changeEnableMuteWords(bool enabled);
    void changeMuteWords(const QVariantList &muteWords);
    void changeEnableEmotionMessage(bool enabled);
    void changeEnableDebugMessage(bool enabled);
    void rebuildFilteredMessages();
    void finishRebuildFilteredMessages(bool atEnd);

    // Connect and post actions. The address field connects on Enter, the
    // comment field posts on Enter and walks the posted comments with the
    // arrow keys.
    void connectLive();
    void connectButtonPressed();
    void grabUrlFromBrowser();
    void postComment();
    void openLivePage();
    void openUserPage();
    void openAdPage();
    void openGiftPage();
    void speakButtonStateChanged();
    void commentAnonymouslyButtonStateChanged();
    void debugReconnectButtonPressed();
    void debugExpireTokenButtonPressed();
    // The posted comments, oldest first, and where the arrow keys stand in them.
    const QStringList &commentHistory() const { return m_commentHistory; }
    qsizetype commentHistoryIndex() const { return m_commentHistoryIndex; }

    // Speech hand-off.
    void updateSpeechManagerState();
    void handleSpeech(const Message &message);

    // Comment search.
    void configureCommentSearchBar();
    void matchAppendedRows(const QList<Message> &rows, qsizetype firstIndex);
    QList<int> matchingRows(const QList<Message> &rows, const QString &query) const;
    void updateCommentSearchStatusLabel();
    std::optional<QString> commentSearchHighlightQuery() const;
    void resetCommentSearch();
    QLineEdit *commentSearchField() const;
    QLabel *commentSearchStatusLabel() const { return m_commentSearchStatusLabel; }
    void showCommentSearch();
    void findComment(CommentSearchDirection direction);
    void commentSearchFieldSubmitted();
    const CommentSearchState &commentSearchState() const { return m_commentSearchState; }
    std::optional<CommentSearchDirection> pendingCommentSearchDirection() const
    {
        return m_pendingCommentSearchDirection;
    }
    // The match a find moves to from `selectedRow` (-1: none), wrapping
    // around; `matchedRows` ascending and not empty.
    static int nextMatchedRow(CommentSearchDirection direction, const QList<int> &matchedRows, int selectedRow);

    // Window services.
    // The user window of the double-clicked comment's author: the one open
    // for that user is brought forward, else a new one opens cascaded from
    // the last (the first at (100, 100)).
    void openUserWindow();
    void userWindowControllerWillClose(UserWindowController *controller) override;
    // Open user windows, in the order they opened.
    QList<UserWindowController *> userWindowControllers() const;
    QPoint nextUserWindowTopLeftPoint() const { return m_nextUserWindowTopLeftPoint; }
    // The menu's toggle: flips the check box and writes "CommentAnonymously".
    void toggleCommentAnonymously();
    // Ends a running session, signs out and forgets the sign-in web data.
    void logout();
    // Asks for a layout, then copies the shown rows with the program's header.
    void copyAllComments();
    // The row the context menu was opened on, none outside the rows.
    std::optional<Message> clickedMessage() const;
    // The rows the context menu acts on: the selection when the clicked row
    // is selected, else the clicked row alone; ascending.
    QList<int> clickedRowIndexes() const;
    // The sheet that sets the comment's author's handle name, opened with the
    // name stored, else the known nickname, else empty.
    void presentHandleNameAddSheet(const Live &live, const ChatMessage &comment);
    std::optional<QString> currentHandleName(const Live &live, const ChatMessage &comment) const;
    // Handle names and colours change how rows look and what the search
    // finds: the rows are drawn again, their heights stay.
    void refreshUserAppearance();
    MenuDelegate *menuDelegate() const { return m_menuDelegate.get(); }
    HandleNameManager *handleNameManager() const { return m_handleNameManager; }

private:
    Services completed(Services services);
    void viewDidLoad();

    // Layout (the window's form).
    void buildViews();
    QWidget *buildConnectBar();
    QWidget *buildHeader();
    QWidget *buildStatistics();
    QWidget *buildActivity();
    QWidget *buildCommentBar();
    void configureViews();
    void configureTableView();
    void registerCellViews();
    void configureActiveUserChart();
    void applyConnectionStatus(ConnectionStatus status);
    void setConnectButtonImage(const QString &name);
    void startProgressAnimation();
    void stopProgressAnimation();

    // Rows.
    void appendSystemRow(const QString &message);
    void appendDebugRow(const QString &message);
    void appendOwnRow(const Message::ContentType &content);
    // The store shows `count` rows now, the last of them new: they join the
    // rows waiting to go into the table at the end of this turn of the event
    // loop.
    void insertLastRow(qsizetype count);
    // Puts the waiting rows into the table, as one insertion that the table
    // follows when it was at its end before the first of them came.
    void insertRowsAtEnd();
    void refreshMergedRow(qsizetype position);
    void appendChatRow(const Chat &chat);
    void appendChatRows(const QList<Chat> &chats, bool isFirst);
    void storeHandleName(const QString &userId, const QString &comment, const QString &communityId);
    void startTimers();
    void scheduleRebuildFilteredMessages();
    void recordActiveUserCount(int count);
    void resetRankingLabels();
    void reloadUserWindows(const QString &userId);
    void rematchRefreshedRow(qsizetype row, const Message &message);

    // Window services.
    void configureWindowServices();
    void finishHandleNameSheet(HandleNameAddViewController *sheet, const Live &live, const ChatMessage &comment,
                               bool cancelled, const std::optional<QString> &name);
    void askCopyFormat(std::function<void(CommentCopyFormat)> copy);
    void copyAllComments(CommentCopyFormat format);

    // Table.
    bool prepareCell(TableCellView &cell, const QModelIndex &index);
    void configureChatCell(TableCellView &cell, int column, const Message &message);
    void configureNonChatCell(TableCellView &cell, int column, const Message &message);
    void applyRowBackground(TableCellView &cell, int column, const Message &message);
    // Every row read again from the store, whose first rows are still the
    // ones the table knew (a batch appended, another font): the reader keeps
    // the place and the selection.
    void reloadTable();
    // The store's rows were replaced behind the table (emptied, filtered
    // anew): the table starts over from them.
    void resetTable();
    // The model reset both of them begin with.
    void startTableOver();
    void redrawTable();
    void scrollTableToBottom();
    void updateVisibleRowHeights();
    double commentColumnWidth() const;
    double iconColumnWidth() const;
    // The widths a row's measured height holds for.
    QSizeF measuredColumnWidths() const;
    void startFlash(const QString &key, const QColor &color);
    void scheduleFlashFrame();
    // Draws again the visible rows of these messages.
    void updateVisibleRows(const QSet<int64_t> &messageNos);

    QString communityId() const;
    double now() const;

    WeakRef<MainViewControllerDelegate> m_delegate;

    // Views.
    QPushButton *m_grabUrlButton = nullptr;
    QLineEdit *m_liveUrlTextField = nullptr;
    QPushButton *m_debugReconnectButton = nullptr;
    QPushButton *m_debugExpireTokenButton = nullptr;
    QPushButton *m_connectButton = nullptr;
    LiveThumbnailImageView *m_liveThumbnailImageView = nullptr;
    QLabel *m_liveTitleLabel = nullptr;
    QLabel *m_providerNameLabel = nullptr;
    QLabel *m_visitorsIconImageView = nullptr;
    QLabel *m_visitorsValueLabel = nullptr;
    QLabel *m_commentsIconImageView = nullptr;
    QLabel *m_commentsValueLabel = nullptr;
    QLabel *m_adPointsIconImageView = nullptr;
    QLabel *m_adPointsValueLabel = nullptr;
    QLabel *m_giftPointsIconImageView = nullptr;
    QLabel *m_giftPointsLabel = nullptr;
    QCheckBox *m_autoUrlButton = nullptr;
    QCheckBox *m_speakButton = nullptr;
    PointingHandButton *m_liveTitleButton = nullptr;
    PointingHandButton *m_communityTitleButton = nullptr;
    PointingHandButton *m_adPointsButton = nullptr;
    PointingHandButton *m_giftButton = nullptr;
    ButtonScrollView *m_scrollView = nullptr;
    ClickTableView *m_tableView = nullptr;
    QWidget *m_commentSearchContainerView = nullptr;
    QLineEdit *m_commentTextField = nullptr;
    QCheckBox *m_commentAnonymouslyButton = nullptr;
    QLabel *m_elapsedTimeIconImageView = nullptr;
    QLabel *m_elapsedTimeValueLabel = nullptr;
    QLabel *m_activeUserIconImageView = nullptr;
    QLabel *m_activeUserValueLabel = nullptr;
    QLabel *m_maxActiveUserValueLabel = nullptr;
    QChartView *m_activeUserChartView = nullptr;
    QChart *m_activeUserChart = nullptr;
    QLineSeries *m_activeUserChartSeries = nullptr;
    QValueAxis *m_activeUserChartAxisX = nullptr;
    QValueAxis *m_activeUserChartAxisY = nullptr;
    QLabel *m_activeUserChartNoDataLabel = nullptr;
    QLabel *m_rankingIconImageView = nullptr;
    QLabel *m_rankingValueLabel = nullptr;
    QLabel *m_rankingDateLabel = nullptr;
    QProgressBar *m_progressIndicator = nullptr;
    CommentTableModel *m_tableModel = nullptr;
    QList<TableCellView *> m_cellViews;
    QString m_connectButtonImageName;

    // Owned and shared services.
    // Shared with a running copy of all comments, which may outlive the window.
    std::shared_ptr<NicoManagerType> m_nicoManager;
    std::shared_ptr<MessageContainer> m_messageContainer;
    std::unique_ptr<SpeechManager> m_speechManager;
    std::unique_ptr<LiveThumbnailManagerType> m_liveThumbnailManager;
    RankingManagerType *m_rankingManager;
    NotificationPresenterProtocol *m_notificationPresenter;
    std::unique_ptr<KusaCommentDetectorType> m_kusaCommentDetector;
    std::unique_ptr<StoreCommentDetectorType> m_storeCommentDetector;
    HandleNameManager *m_handleNameManager;
    ImageDownloader *m_imageDownloader;
    std::shared_ptr<Scheduler> m_scheduler;
    std::function<QDateTime()> m_clock;
    std::function<std::unique_ptr<AuthWindowController>()> m_makeAuthWindowController;

    // State.
    std::optional<Live> m_live;
    bool m_connectedToLive = false;
    bool m_connectingToLive = false;
    std::optional<QDateTime> m_liveStartedDate;
    RowHeightCache m_rowHeightCache;
    // The comment texts of the rows near the visible ones, as measured and
    // drawn.
    mutable TextLayoutCache m_commentLayouts{commentLayoutsKept};
    // Rows in the store but not yet in the table: several comments that
    // arrive in one turn of the event loop are inserted and followed as one.
    struct RowsAtEnd {
        qsizetype count = 0;
        // The keep-at-end rule, taken before the first of them.
        bool atEnd = false;
    };
    std::optional<RowsAtEnd> m_rowsAtEnd;
    double m_minimumRowHeight = defaultMinimumRowHeight;
    double m_tableViewFontSize = defaultFontSize;
    std::unique_ptr<RepeatingTimer> m_elapsedTimeTimer;
    std::unique_ptr<RepeatingTimer> m_activeUserTimer;
    int m_activeUserCount = 0;
    int m_maxActiveUserCount = 0;
    QList<QPair<QDateTime, int>> m_activeUserHistory;
    QHash<QString, bool> m_cellViewFlashed;
    bool m_speechNameEnabled = false;
    bool m_speechGiftEnabled = false;
    bool m_speechAdEnabled = false;
    std::unique_ptr<AuthWindowController> m_authWindowController;

    // Flashes of painted cells, by the same key as m_cellViewFlashed.
    QHash<QString, BackgroundFlash> m_cellFlashes;
    ScheduledWork m_flashFrame;
    std::unique_ptr<VisibleRowHeights> m_visibleRowHeights;

    // Window services, declared after the session and the store: user
    // windows end before what they show.
    std::unique_ptr<MenuDelegate> m_menuDelegate;
    std::vector<std::unique_ptr<UserWindowController>> m_userWindowControllers;
    QPoint m_nextUserWindowTopLeftPoint;

    // Connect, post, speech and search. Declared last so that they go first:
    // background work they started stops before the session it reads goes.
    void connectActions();
    bool doCommandBySelector(QWidget *control, TextCommand command);
    void moveCommentHistory(bool up);
    void openPage(const QUrl &url);
    int selectedRow() const;
    void commentSearchTextDidChange();
    void startCommentSearch();
    void applyCommentSearchResult(const QList<int> &rows, int generation);
    void selectMatchedRow(int row);
    // Selects the next match in `direction`; beeps when there is none.
    void moveToMatch(CommentSearchDirection direction);
    void reloadVisibleSearchCells();
    QPair<int, int> visibleRowIndexes() const;
    std::optional<QString> trimmedCommentSearchText() const;
    CommentSearchMatcher::NameLookup commentSearchNameLookup() const;

    std::shared_ptr<BrowserHelperType> m_browserHelper;
    QStringList m_commentHistory;
    qsizetype m_commentHistoryIndex = 0;
    std::unique_ptr<SpeechHandOff> m_speechHandOff;
    QLineEdit *m_commentSearchField = nullptr;
    QLabel *m_commentSearchStatusLabel = nullptr;
    CommentSearchState m_commentSearchState;
    std::optional<CommentSearchDirection> m_pendingCommentSearchDirection;
    std::unique_ptr<CommentSearchQueue> m_commentSearchQueue;
};
