// The comment table: rows, heights, cells, backgrounds and the keep-at-end rule.

#include "MainViewController.h"

#include "CommentTableColumn.h"
#include "CommentTableLayout.h"
#include "CommentTableModel.h"
#include "KeepAtEndRule.h"
#include "Controllers/CustomView/ClickTableView.h"
#include "Extensions/ColorHex.h"
#include "Extensions/Pasteboard.h"
#include "Extensions/UIHelper.h"
#include "Extensions/Views/ScrollAreaScrolling.h"
#include "Infrastructures/MainThread.h"
#include "Managers/HandleNameManager/HandleNameManager.h"
#include "Managers/MessageContainer/MessageContainer.h"
#include "Managers/NicoManager/NicoManager.h"
#include "MenuDelegate.h"
#include "ReaderPlace.h"
#include "TableCellView/CommentTableCellView.h"
#include "TableCellView/IconTableCellView.h"
#include "TableCellView/PremiumTableCellView.h"
#include "TableCellView/RoomPositionTableCellView.h"
#include "TableCellView/TimeTableCellView.h"
#include "TableCellView/UserIdTableCellView.h"
#include "VisibleRowHeights.h"

#include <QHeaderView>
#include <QPointer>

namespace {

// Small labels do not grow past this size with the font.
constexpr double maximumLabelFontSize = 16;
// Frames of a flash while it fades.
constexpr double flashFrameInterval = 1.0 / 30.0;
// The comment column keeps room for a few words however narrow the window.
constexpr int minimumCommentColumnWidth = 200;
// The window's margins, the table's frame and its scroll bar.
constexpr int tableSurroundings = 48;

// Gives an invalid colour for a kind that does not flash; applyRowBackground() takes that as "no
// flash". Dark mode is asked for on each call, so new flashes follow a change of appearance.
QColor flashColor(const ChatType &chatType)
{
    const bool dark = UIHelper::isDarkMode();
    switch (chatType.kind()) {
    case ChatType::Kind::gift: return ColorHex::colorFromHex(dark ? QStringLiteral("#D01C24") : QStringLiteral("#E5444F"));
    case ChatType::Kind::nicoad:
        return ColorHex::colorFromHex(dark ? QStringLiteral("#E09900") : QStringLiteral("#FFBD2F"));
    case ChatType::Kind::comment:
    case ChatType::Kind::other: break;
    }
    return {};
}

// Indexed by column number, so the order here has to follow CommentTableColumn. The width of the
// comment column is not part of the minimum window width; minimumCommentColumnWidth stands in for
// it.
const QList<CommentTableLayout::Column> columnLayouts = {
    {84, QHeaderView::Interactive},  // room position: "1,234,567"
    {112, QHeaderView::Interactive}, // time: "[21:07:09]", "100:00:05"
    {28, QHeaderView::Interactive},  // icon
    {300, QHeaderView::Stretch},     // comment
    {170, QHeaderView::Interactive}, // user id
    {116, QHeaderView::Interactive}, // premium: "プレミアム"
};

} // namespace

void MainViewController::configureTableView()
{
    m_tableModel = new CommentTableModel(m_messageContainer, this);
    m_tableView->setModel(m_tableModel);
    m_tableView->setKeepsEndOnResize(true);
    CommentTableLayout::configure(m_tableView, columnLayouts);
    // Rows are measured by us, one at a time, when they are first shown.
    m_visibleRowHeights = std::make_unique<VisibleRowHeights>(
        m_tableView, [this](int row) { return heightOfRow(row); }, m_minimumRowHeight);

    int fixedColumnsWidth = 0;
    for (int column = 0; column < CommentTableColumn::count; ++column) {
        if (column != CommentTableColumn::comment)
            fixedColumnsWidth += columnLayouts.at(column).width;
    }
    setMinimumWidth(fixedColumnsWidth + minimumCommentColumnWidth + tableSurroundings);
    connect(m_tableView->horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int column, int, int) { tableViewColumnDidResize(column); });
    connect(m_tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { tableViewSelectionDidChange(); });

    QPointer<MainViewController> weakSelf(this);
    m_tableView->setCopyHandler([weakSelf](const QList<int> &rows) {
        if (weakSelf)
            weakSelf->copySelectedRows(rows);
    });
    m_tableView->setClickHandler({});
    m_tableView->setDoubleClickHandler([weakSelf] {
        if (weakSelf)
            weakSelf->openUserWindow();
    });
}

void MainViewController::registerCellViews()
{
    const auto add = [this](TableCellView *cell, int column) {
        cell->attach(m_tableView, column);
        cell->setPreparer([this](TableCellView &prepared, const QModelIndex &index) {
            return prepareCell(prepared, index);
        });
        m_cellViews.append(cell);
    };
    add(new RoomPositionTableCellView(this), CommentTableColumn::roomPosition);
    add(new TimeTableCellView(this), CommentTableColumn::time);
    auto *icon = new IconTableCellView(this);
    icon->setImageDownloader(m_imageDownloader);
    add(icon, CommentTableColumn::icon);
    auto *comment = new CommentTableCellView(this);
    comment->setImageDownloader(m_imageDownloader);
    comment->setLayoutCache(&m_commentLayouts);
    add(comment, CommentTableColumn::comment);
    auto *userId = new UserIdTableCellView(this);
    userId->setScheduler(m_scheduler);
    add(userId, CommentTableColumn::userId);
    add(new PremiumTableCellView(this), CommentTableColumn::premium);
}

// Null for a column outside the list, including any call made before registerCellViews().
TableCellView *MainViewController::cellView(int column) const
{
    return column >= 0 && column < m_cellViews.size() ? m_cellViews.at(column) : nullptr;
}

double MainViewController::heightOfRow(int row)
{
    const std::optional<Message> message = m_tableModel->message(row);
    if (!message)
        return m_minimumRowHeight;
    return m_rowHeightCache.height(message->messageNo, measuredColumnWidths(),
                                   [&] { return calculateRowHeight(*message, commentColumnWidth()); });
}

double MainViewController::calculateRowHeight(const Message &message, double commentColumnWidth) const
{
    double iconWidth = 0;
    if (const ChatMessage *chat = message.chat();
        chat && PremiumInfo::isUser(chat->premium) && NicoManager::isNumericUserId(chat->userId))
        iconWidth = iconColumnWidth();
    const AttributedText text = commentTextAndAttributes(message);
    const bool hasGift = message.hasGiftImage();
    // Laid out once for the measure and the drawings that follow.
    const double textHeight =
        m_commentLayouts.laidOut(message.messageNo, text, CommentTableCellView::textWidth(commentColumnWidth, hasGift))
            ->height();
    return std::max({m_minimumRowHeight, iconWidth, std::max(hasGift ? giftRowMinimumHeight : 0.0, textHeight)});
}

// Used for measuring as well as for drawing. Text or attributes changed in just one of the two
// places would leave rows too high or cut off.
AttributedText MainViewController::commentTextAndAttributes(const Message &message) const
{
    bool bold = false;
    bool emphasised = false;
    if (const ChatMessage *chat = message.chat()) {
        bold = chat->isFirst;
        emphasised = chat->premium == Premium::caster;
    }
    return AttributedText(CommentTableModel::commentText(message),
                          UIHelper::commentAttributes(bold, emphasised, m_tableViewFontSize));
}

// Works on a copy and is used for drawing alone; row heights come from the text without the
// highlight, so a search does not have to measure rows again.
AttributedText MainViewController::highlightedComment(const AttributedText &comment) const
{
    AttributedText result = comment;
    if (const std::optional<QString> query = commentSearchHighlightQuery())
        result.highlightOccurrences(*query, searchHighlightColor());
    return result;
}

// Fills the shared cell of a column for one row just before it is drawn. False means there is
// nothing to show: an invalid index, a row whose message is gone, or a chat row without a program.
bool MainViewController::prepareCell(TableCellView &cell, const QModelIndex &index)
{
    if (!index.isValid())
        return false;
    const std::optional<Message> message = m_tableModel->message(index.row());
    if (!message)
        return false;
    if (message->chat()) {
        // A comment row before any program is drawn empty.
        if (!m_live)
            return false;
        configureChatCell(cell, index.column(), *message);
        applyRowBackground(cell, index.column(), *message);
    } else {
        configureNonChatCell(cell, index.column(), *message);
    }
    return true;
}

void MainViewController::configureChatCell(TableCellView &cell, int column, const Message &message)
{
    const ChatMessage &chat = *message.chat();
    const double labelFontSize = std::min(m_tableViewFontSize, maximumLabelFontSize);
    switch (column) {
    case CommentTableColumn::roomPosition: {
        auto &roomPosition = static_cast<RoomPositionTableCellView &>(cell);
        roomPosition.configure(message);
        roomPosition.setFontSize(labelFontSize);
        break;
    }
    case CommentTableColumn::time: {
        auto &time = static_cast<TimeTableCellView &>(cell);
        time.configure(m_live, message);
        time.setFontSize(labelFontSize);
        break;
    }
    case CommentTableColumn::icon:
        static_cast<IconTableCellView &>(cell).configure(
            PremiumInfo::isSystem(chat.premium) ? IconType::none()
                                                : IconType::user(m_nicoManager->userIconUrl(chat.userId)));
        break;
    case CommentTableColumn::comment:
        static_cast<CommentTableCellView &>(cell).configure(highlightedComment(commentTextAndAttributes(message)),
                                                            CommentTableModel::giftImageUrl(message),
                                                            message.messageNo);
        break;
    case CommentTableColumn::userId: {
        auto &userId = static_cast<UserIdTableCellView &>(cell);
        userId.configure(m_nicoManager.get(), m_handleNameManager->handleName(chat.userId, communityId()),
                         chat.userId, chat.premium);
        userId.setHighlightQuery(commentSearchHighlightQuery());
        userId.setFontSize(m_tableViewFontSize);
        break;
    }
    case CommentTableColumn::premium: {
        auto &premium = static_cast<PremiumTableCellView &>(cell);
        premium.configure(chat.premium);
        premium.setFontSize(labelFontSize);
        break;
    }
    default: break;
    }
}

void MainViewController::configureNonChatCell(TableCellView &cell, int column, const Message &message)
{
    switch (column) {
    case CommentTableColumn::roomPosition: {
        auto &roomPosition = static_cast<RoomPositionTableCellView &>(cell);
        roomPosition.configure(message);
        roomPosition.setFontSize(std::nullopt);
        break;
    }
    case CommentTableColumn::time: {
        auto &time = static_cast<TimeTableCellView &>(cell);
        time.configure(std::nullopt, message);
        time.setFontSize(std::min(m_tableViewFontSize, maximumLabelFontSize));
        break;
    }
    case CommentTableColumn::icon: static_cast<IconTableCellView &>(cell).configure(IconType::none()); break;
    case CommentTableColumn::comment:
        static_cast<CommentTableCellView &>(cell).configure(highlightedComment(commentTextAndAttributes(message)),
                                                            std::nullopt, message.messageNo);
        break;
    case CommentTableColumn::userId: {
        auto &userId = static_cast<UserIdTableCellView &>(cell);
        userId.configure(nullptr, std::nullopt, std::nullopt, std::nullopt);
        userId.setHighlightQuery(commentSearchHighlightQuery());
        userId.setFontSize(std::nullopt);
        break;
    }
    case CommentTableColumn::premium: {
        auto &premium = static_cast<PremiumTableCellView &>(cell);
        premium.clear();
        premium.setFontSize(std::nullopt);
        break;
    }
    default: break;
    }
}

// Needs a chat message. A flash belongs to one cell of one message: the key joins the message
// number and the column, because a row number would point to another message after a rebuild.
void MainViewController::applyRowBackground(TableCellView &cell, int column, const Message &message)
{
    const ChatMessage &chat = *message.chat();
    cell.setBackgroundColor(m_handleNameManager->color(chat.userId, communityId()));
    const QString key = QString::number(message.messageNo) + QLatin1Char(':') + CommentTableColumn::identifier(column);
    // An entry stays after the flash is over, so a cell that scrolls back into view does not flash
    // again. A missing key counts as not flashed.
    if (m_cellViewFlashed.value(key, false)) {
        // Still fading from its one flash.
        if (const auto flash = m_cellFlashes.constFind(key); flash != m_cellFlashes.constEnd()) {
            if (flash->isRunning(now()))
                cell.setFlashColor(flash->colorAt(now()));
        }
        return;
    }
    const QColor color = flashColor(chat.chatType);
    if (!color.isValid())
        return;
    // The time runs from the first drawing, not from the arrival of the message, so a row reached
    // later by scrolling still shows its whole flash.
    startFlash(key, color);
    cell.setFlashColor(color);
    m_cellViewFlashed.insert(key, true);
}

void MainViewController::startFlash(const QString &key, const QColor &color)
{
    m_cellFlashes.insert(key, BackgroundFlash(color, now(), flashDuration));
    scheduleFlashFrame();
}

void MainViewController::scheduleFlashFrame()
{
    if (m_flashFrame.isPending())
        return;
    m_flashFrame = m_scheduler->schedule(flashFrameInterval, [this] {
        // The rows of every flash, the ones that just ended too: they are
        // drawn once more on their own background.
        QSet<int64_t> flashingMessageNos;
        for (auto flash = m_cellFlashes.keyBegin(); flash != m_cellFlashes.keyEnd(); ++flash)
            flashingMessageNos.insert(flash->section(QLatin1Char(':'), 0, 0).toLongLong());
        const double moment = now();
        m_cellFlashes.removeIf([moment](QHash<QString, BackgroundFlash>::iterator flash) {
            return !flash.value().isRunning(moment);
        });
        updateVisibleRows(flashingMessageNos);
        if (!m_cellFlashes.isEmpty())
            scheduleFlashFrame();
    });
}

void MainViewController::updateVisibleRows(const QSet<int64_t> &messageNos)
{
    const auto [first, end] = visibleRowIndexes();
    const int width = m_tableView->viewport()->width();
    for (int row = first; row < end; ++row) {
        if (const std::optional<int64_t> messageNo = m_tableModel->messageNo(row);
            messageNo && messageNos.contains(*messageNo))
            m_tableView->viewport()->update(
                QRect(0, m_tableView->rowViewportPosition(row), width, m_tableView->rowHeight(row)));
    }
}

void MainViewController::tableViewColumnDidResize(int column)
{
    // Row heights depend on these two widths alone, so dragging another column does not cost a new
    // measurement.
    if (column != CommentTableColumn::icon && column != CommentTableColumn::comment)
        return;
    // Cleared before redrawTable(), which measures the rows in view again with the new width.
    m_rowHeightCache.clear();
    redrawTable();
}

// The label shows the place of the selected match, so it has to follow a click as well as a find.
void MainViewController::tableViewSelectionDidChange()
{
    updateCommentSearchStatusLabel();
}

// The text is put together under the lock, and the clipboard is written after its release, so
// other users of the container do not wait for it. Without a text the clipboard keeps what it had.
void MainViewController::copySelectedRows(const QList<int> &rows)
{
    std::optional<QString> text;
    {
        const MessageContainer::Lock lock = m_messageContainer->lock();
        text = MenuDelegate::copyText(m_messageContainer->filteredMessages(), rows);
    }
    if (text)
        Pasteboard::copyToPasteBoard(*text);
}

void MainViewController::appearanceChanged()
{
    redrawTable();
}

// Has to be asked before rows are added or replaced; afterwards the old end is no longer the end.
bool MainViewController::isTableAtEnd() const
{
    return KeepAtEndRule::isAtEnd(m_tableView);
}

void MainViewController::reloadTable()
{
    // The rows waiting at the end go in first, as they would have.
    insertRowsAtEnd();
    const ReaderPlace place = ReaderPlace::take(m_tableView, [this](int row) -> std::optional<int64_t> {
        if (const std::optional<Message> message = m_tableModel->message(row))
            return message->messageNo;
        return std::nullopt;
    });
    startTableOver();
    // Rows measured before keep their heights, so the rows above the
    // reader's place stand as they stood; the place itself is found again
    // by its messages.
    const QList<int64_t> messageNos = m_tableModel->messageNos();
    const QSizeF widths = measuredColumnWidths();
    m_visibleRowHeights->applyKnownHeights([&](int row) -> std::optional<double> {
        if (row >= messageNos.size())
            return std::nullopt;
        return m_rowHeightCache.cachedHeight(messageNos.at(row), widths);
    });
    place.restore(m_tableView, messageNos);
    updateVisibleRowHeights();
}

void MainViewController::resetTable()
{
    // The store's rows are new: what waited to go in is among them or gone.
    m_rowsAtEnd.reset();
    startTableOver();
    updateVisibleRowHeights();
}

void MainViewController::startTableOver()
{
    m_tableModel->reload();
    // Every row starts from the estimate, which follows the font size.
    m_visibleRowHeights->setEstimatedRowHeight(m_minimumRowHeight);
}

void MainViewController::redrawTable()
{
    // The rows stay; their cells and the heights of the rows in view are
    // made again.
    updateVisibleRowHeights();
    m_tableView->viewport()->update();
}

void MainViewController::scrollTableToBottom()
{
    // The end is the end with the rows waiting to go in.
    insertRowsAtEnd();
    scrollToBottom(m_tableView);
    updateVisibleRowHeights();
}

// The width as it is now, not the one in columnLayouts: this column stretches with the window.
double MainViewController::commentColumnWidth() const
{
    return m_tableView->horizontalHeader()->sectionSize(CommentTableColumn::comment);
}

double MainViewController::iconColumnWidth() const
{
    return m_tableView->horizontalHeader()->sectionSize(CommentTableColumn::icon);
}

QSizeF MainViewController::measuredColumnWidths() const
{
    return QSizeF(commentColumnWidth(), iconColumnWidth());
}

// Measures through heightOfRow(), which configureTableView() passed in, so it cannot be called
// before that method has run.
void MainViewController::updateVisibleRowHeights()
{
    m_visibleRowHeights->update();
}
