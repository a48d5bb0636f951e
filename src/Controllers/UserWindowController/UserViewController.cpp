/*
 * Shows one commenter's icon, id and names above a table of their comments. The constructor builds
 * the widgets and then wires up the table. set() stores the session, program, store and user,
 * fills the header and ends in reload(), which copies the user's messages from the store into the
 * table model. Cells and row heights both read from that model: prepareCell() fills a cell for an
 * index, while heightOfRow() measures through a cache that depends on the comment column's width.
 * Icon, name and scrolling work can finish later, so posted calls hold weak pointers.
 */
#include "UserViewController.h"

#include "Controllers/CustomView/ButtonScrollView.h"
#include "Controllers/CustomView/CircleImageView.h"
#include "Controllers/CustomView/ClickTableView.h"
#include "Controllers/CustomView/PointingHandButton.h"
#include "Controllers/MainWindowController/CommentTableLayout.h"
#include "Controllers/MainWindowController/CommentTableModel.h"
#include "Controllers/MainWindowController/KeepAtEndRule.h"
#include "Controllers/MainWindowController/TableCellView/CommentTableCellView.h"
#include "Controllers/MainWindowController/TableCellView/RoomPositionTableCellView.h"
#include "Controllers/MainWindowController/TableCellView/TimeTableCellView.h"
#include "Controllers/MainWindowController/VisibleRowHeights.h"
#include "Extensions/Pasteboard.h"
#include "Extensions/UIHelper.h"
#include "Extensions/Views/PlainText.h"
#include "Extensions/Views/ScrollAreaScrolling.h"
#include "Images.h"
#include "Infrastructures/ImageDownloader/ImageDownloader.h"
#include "Infrastructures/MainThread.h"
#include "L10n.h"
#include "Managers/MessageContainer/MessageContainer.h"
#include "Managers/NicoManager/NicoManager.h"
#include "UserMessageTableModel.h"
#include "UserPage.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace {

const QString unknownUserName = QStringLiteral("-----");
const QString noHandleName = QStringLiteral("(Not Set)");

constexpr int iconSide = 64;

// In column order. The comment column stretches, so it takes the width the other two leave and its
// own size changes with the window.
const QList<CommentTableLayout::Column> columnLayouts = {
    {72, QHeaderView::Interactive},  // room position: "12,345"
    {84, QHeaderView::Interactive},  // time: "1:02:03"
    {300, QHeaderView::Stretch},     // comment
};

QLabel *makeLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    // QLabel guesses the format by default. With plain text fixed, a nickname such as "<b>x</b>"
    // shows as typed instead of being rendered as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

UserViewController::UserViewController(QWidget *parent)
    : QWidget(parent)
    , m_imageDownloader(&ImageDownloader::shared())
{
    // The views must exist first: viewDidLoad() uses their pointers without checking them.
    buildViews();
    viewDidLoad();
}

// Defined here because the header only forward-declares VisibleRowHeights, and the unique_ptr
// member needs the complete type to delete it.
UserViewController::~UserViewController() = default;

void UserViewController::buildViews()
{
    m_userIconImageView = new CircleImageView(this);
    m_userIconImageView->setFixedSize(iconSide, iconSide);
    // Stays in place when loadUserIcon() finds no address to load from.
    m_userIconImageView->setImage(Images::image(QStringLiteral("DefaultUserImage")));

    m_userIdTitleLabel = makeLabel(this);
    m_userIdButton = new PointingHandButton(this);
    m_userIdCopyButton = new QPushButton(this);
    m_userNameTitleLabel = makeLabel(this);
    m_userNameValueLabel = makeLabel(this);
    m_userNameValueLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_handleNameTitleLabel = makeLabel(this);
    m_handleNameValueLabel = makeLabel(this);
    m_handleNameValueLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *idRow = new QHBoxLayout;
    idRow->addWidget(m_userIdButton);
    idRow->addWidget(m_userIdCopyButton);
    // Takes the spare width, so both buttons stay together at the left.
    idRow->addStretch();
    auto *fields = new QGridLayout;
    fields->setHorizontalSpacing(8);
    fields->addWidget(m_userIdTitleLabel, 0, 0, Qt::AlignRight);
    fields->addLayout(idRow, 0, 1);
    fields->addWidget(m_userNameTitleLabel, 1, 0, Qt::AlignRight);
    fields->addWidget(m_userNameValueLabel, 1, 1);
    fields->addWidget(m_handleNameTitleLabel, 2, 0, Qt::AlignRight);
    fields->addWidget(m_handleNameValueLabel, 2, 1);
    fields->setColumnStretch(1, 1);

    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(m_userIconImageView, 0, Qt::AlignTop);
    header->addLayout(fields, 1);

    m_tableView = new ClickTableView(this);
    // A reader at the newest comment stays there when the window is resized.
    m_tableView->setKeepsEndOnResize(true);
    m_scrollView = new ButtonScrollView(this);
    m_scrollView->setScrollArea(m_tableView);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(12, 12, 12, 12);
    root->setSpacing(10);
    root->addLayout(header);
    root->addWidget(m_scrollView, 1);

    connect(m_userIdButton, &QPushButton::clicked, this, &UserViewController::userIdButtonPressed);
    connect(m_userIdCopyButton, &QPushButton::clicked, this, &UserViewController::userIdCopyButtonPressed);
}

void UserViewController::viewDidLoad()
{
    m_userIdTitleLabel->setText(L10n::userId() + QStringLiteral(":"));
    m_userIdCopyButton->setText(L10n::copyUserId());
    m_userNameTitleLabel->setText(L10n::userName() + QStringLiteral(":"));
    m_handleNameTitleLabel->setText(L10n::handleName() + QStringLiteral(":"));

    m_scrollView->addButtons(32);
    m_scrollView->updateButtonsEnabled();
    m_scrollView->hideButtons();
    m_scrollView->observeBoundsChangeNotification();

    configureTableView();
    registerCellViews();
}

void UserViewController::configureTableView()
{
    m_tableModel = new UserMessageTableModel(this);
    m_tableView->setModel(m_tableModel);
    // A single character cannot wrap, so even at a width of 1 its height is that of one line in
    // the normal comment font.
    CommentTableLayout::configure(m_tableView, columnLayouts);
    // Rows not measured yet are one line high until they come into view.
    const double oneLine = AttributedText(QStringLiteral("."), UIHelper::commentAttributes(false, false, fontSize)).height(1);
    m_visibleRowHeights = std::make_unique<VisibleRowHeights>(
        m_tableView, [this](int row) { return heightOfRow(row); }, oneLine);
    // Connected after m_visibleRowHeights is created, because the handler uses it without a check.
    connect(m_tableView->horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int column, int, int) { tableViewColumnDidResize(column); });
}

void UserViewController::registerCellViews()
{
    // One cell object serves its whole column, and prepareCell() fills it for whichever index is
    // asked for. The list position doubles as the column number in cellView(), so cells must be
    // added in column order, without gaps.
    const auto add = [this](TableCellView *cell, int column) {
        cell->attach(m_tableView, column);
        cell->setPreparer([this](TableCellView &prepared, const QModelIndex &index) {
            return prepareCell(prepared, index);
        });
        m_cellViews.append(cell);
    };
    add(new RoomPositionTableCellView(this), UserMessageTableModel::roomPosition);
    add(new TimeTableCellView(this), UserMessageTableModel::time);
    add(new CommentTableCellView(this), UserMessageTableModel::comment);
}

TableCellView *UserViewController::cellView(int column) const
{
    // A column without a cell gives null, which callers must expect.
    return column >= 0 && column < m_cellViews.size() ? m_cellViews.at(column) : nullptr;
}

const QList<Message> &UserViewController::messages() const
{
    return m_tableModel->messages();
}

void UserViewController::set(NicoManagerType *nicoManager, const Live &live,
                             std::shared_ptr<MessageContainer> messageContainer, const QString &userId,
                             const std::optional<QString> &handleName)
{
    // Heights are cached by message number. Without clearing, a message of the new fill could get
    // the height of an earlier one with the same number.
    m_tableModel->setMessages({});
    m_rowHeightCacher.clear();
    m_nicoManager = nicoManager;
    m_live = live;
    m_messageContainer = std::move(messageContainer);
    m_userId = userId;
    m_handleName = handleName;
    // Handed over here rather than at construction, so that a loader given to setImageDownloader()
    // before set() reaches the comment cells too. One given later reaches them only at the next
    // set().
    for (TableCellView *cell : std::as_const(m_cellViews)) {
        if (auto *comment = qobject_cast<CommentTableCellView *>(cell))
            comment->setImageDownloader(m_imageDownloader);
    }

    loadUserIcon();
    // Only the shown text is adapted. m_userId keeps the id as given, for copying, the page and
    // the store look-up.
    m_userIdButton->setText(PlainText::label(userId));
    showUserName();
    m_handleNameValueLabel->setText(PlainText::oneLine(handleName.value_or(noHandleName)));
    // Last, since it reads the store and user id assigned above, and the time cells need m_live.
    reload();
}

void UserViewController::loadUserIcon()
{
    const std::optional<QUrl> url = m_nicoManager ? m_nicoManager->userIconUrl(m_userId) : std::nullopt;
    if (!url)
        return;
    ImageLoadOptions options;
    options.placeholder = Images::image(QStringLiteral("DefaultUserImage"));
    CircleImageView *icon = m_userIconImageView;
    m_imageDownloader->load(icon, *url, options, [icon](const QImage &image) { icon->setImage(image); });
}

void UserViewController::showUserName()
{
    if (m_nicoManager && NicoManager::isNumericUserId(m_userId)) {
        // A cached name is shown at once, with no placeholder and no request.
        if (const std::optional<QString> cached = m_nicoManager->cachedUsername(m_userId)) {
            m_userNameValueLabel->setText(PlainText::oneLine(*cached));
            return;
        }
    }
    // Remains if there is no session or the answer brings no name.
    m_userNameValueLabel->setText(unknownUserName);
    if (!m_nicoManager)
        return;
    // The answer may come on any thread; it reaches the label on the main
    // thread, and only while this view is there.
    QPointer<UserViewController> weakSelf(this);
    m_nicoManager->resolveUsername(m_userId, [weakSelf](const std::optional<QString> &name) {
        if (!name)
            return;
        MainThread::post([weakSelf, name] {
            if (weakSelf)
                weakSelf->applyResolvedUserName(*name);
        });
    });
}

void UserViewController::applyResolvedUserName(const QString &name)
{
    m_userNameValueLabel->setText(PlainText::oneLine(name));
}

void UserViewController::reload()
{
    QList<Message> rows = m_messageContainer->messages(m_userId);
    // Asked before the rows are replaced, because new rows move the end of the table and a reader
    // who was there would no longer count as being at it.
    const bool atEnd = KeepAtEndRule::isAtEnd(m_tableView);
    m_tableModel->setMessages(std::move(rows));
    updateVisibleRowHeights();
    if (atEnd)
        scrollToEnd();
    QPointer<ButtonScrollView> scrollView(m_scrollView);
    MainThread::post([scrollView] {
        if (scrollView)
            scrollView->updateButtonsEnabled();
    });
}

void UserViewController::userIdButtonPressed()
{
    // The result is ignored: for an id that is not all digits the button simply does nothing.
    UserPage::open(m_userId);
}

void UserViewController::userIdCopyButtonPressed()
{
    Pasteboard::copyToPasteBoard(m_userId);
}

AttributedText UserViewController::rowText(const Message &message) const
{
    // Both the measuring and the drawing take their text from here, so a bold first comment is
    // also measured in bold. A message that is not a chat has no such flag and is never bold.
    const ChatMessage *chat = message.chat();
    const bool bold = chat && chat->isFirst;
    return AttributedText(CommentTableModel::commentText(message), UIHelper::commentAttributes(bold, false, fontSize));
}

double UserViewController::calculateRowHeight(const Message &message, double commentColumnWidth) const
{
    const bool hasGift = CommentTableModel::giftImageUrl(message).has_value();
    const double textHeight = rowText(message).height(CommentTableCellView::textWidth(commentColumnWidth, hasGift));
    // With a gift, text 20 high gives a row of 32 and text 50 high a row of 50; without one, 20
    // stays 20.
    return std::max(textHeight, hasGift ? giftRowMinimumHeight : 0.0);
}

double UserViewController::heightOfRow(int row)
{
    const std::optional<Message> message = m_tableModel->message(row);
    if (!message)
        return 0;
    const double width = commentColumnWidth();
    // Only the width matters to the measurement, so the height part of the key is fixed at 0.
    return m_rowHeightCacher.height(message->messageNo, QSizeF(width, 0),
                                    [&] { return calculateRowHeight(*message, width); });
}

void UserViewController::tableViewColumnDidResize(int column)
{
    // Other columns do not enter the heights. If widening one narrows the stretched comment
    // column, that column reports its own resize.
    if (column != UserMessageTableModel::comment)
        return;
    m_rowHeightCacher.clear();
    updateVisibleRowHeights();
    m_tableView->viewport()->update();
}

bool UserViewController::prepareCell(TableCellView &cell, const QModelIndex &index)
{
    const std::optional<Message> message = m_tableModel->message(index.row());
    if (!message)
        return false;
    // The casts are unchecked: each column must keep the cell type that registerCellViews() gave
    // it.
    switch (index.column()) {
    case UserMessageTableModel::roomPosition:
        static_cast<RoomPositionTableCellView &>(cell).configure(message);
        break;
    case UserMessageTableModel::time: static_cast<TimeTableCellView &>(cell).configure(m_live, message); break;
    case UserMessageTableModel::comment:
        static_cast<CommentTableCellView &>(cell).configure(rowText(*message), CommentTableModel::giftImageUrl(*message));
        break;
    default: break;
    }
    return true;
}

double UserViewController::commentColumnWidth() const
{
    return m_tableView->horizontalHeader()->sectionSize(UserMessageTableModel::comment);
}

void UserViewController::updateVisibleRowHeights()
{
    m_visibleRowHeights->update();
}

void UserViewController::scrollToEnd()
{
    scrollToBottom(m_tableView);
    // Scrolling brings in rows that may still have the one-line estimate, so they are measured
    // now.
    updateVisibleRowHeights();
}

void UserViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // std::exchange returns the old value, so only the first show goes on; showing the window
    // again leaves the reader's place alone.
    if (std::exchange(m_wasShown, true))
        return;
    // The window is filled before it is first shown, when its table has no
    // size yet: the newest comments are brought into view again once it is
    // laid out.
    MainThread::post([weakSelf = QPointer<UserViewController>(this)] {
        if (weakSelf)
            weakSelf->scrollToEnd();
    });
}
