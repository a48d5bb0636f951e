/*
 * Builds the comment table's context menu and carries out its items. When the menu is about to
 * open, validateItems() enables each item for the clicked row. A triggered item then looks the row
 * up again through clickedComment(), clickedCommentOfProgram() or clickedRowIndexes(), and does
 * nothing when the row no longer fits. The colour panel works differently: setUserColor() stores a
 * target user in it, and userColorSelected() applies later colour changes to that user.
 * Handle-name and colour changes made here go to the store first and are followed by a refresh of
 * the rows.
 */
#include "MenuDelegate.h"

#include "CommentTableModel.h"
#include "Controllers/UserWindowController/UserPage.h"
#include "Extensions/Pasteboard.h"
#include "Extensions/Views/WebPageOpener.h"
#include "Infrastructures/Logger.h"
#include "Infrastructures/SettingsKeys.h"
#include "Infrastructures/SettingsValue.h"
#include "Infrastructures/UserDefaults.h"
#include "L10n.h"
#include "MainViewController.h"
#include "Managers/HandleNameManager/HandleNameManager.h"
#include "Managers/MessageContainer/MessageContainer.h"
#include "Managers/MessageContainer/MessageList.h"

#include <QAction>
#include <QColorDialog>
#include <QMenu>
#include <QRegularExpression>
#include <QStringList>
#include <QWindow>
#include <algorithm>

// The menu delegate's own colour panel (not a shared one): it remembers
// whose colour it edits and shows whatever colour it showed last.
class UserColorPanel : public QColorDialog
{
public:
    // Holds copies of the ids, so the panel goes on editing this user after another row is clicked
    // or the comment has left the table.
    struct User {
        QString userId;
        // The program provider's id, the community of the handle-name store.
        QString providerId;
    };

    UserColorPanel()
    {
        // A panel, not a question: no buttons, no modality, every change is
        // an answer; the alpha slider is shown.
        setOptions(QColorDialog::ShowAlphaChannel | QColorDialog::NoButtons | QColorDialog::DontUseNativeDialog);
        setModal(false);
    }

    // Empty until setUserColor() runs for the first time; until then userColorSelected() ignores
    // colour changes. It stays set when the panel is closed.
    std::optional<User> targetUser;
};


MenuDelegate::MenuDelegate(MainViewController *mainViewController)
    : m_mainViewController(mainViewController)
    , m_menu(std::make_unique<QMenu>())
    , m_userColorPanel(std::make_unique<UserColorPanel>())
{
    // The order of these calls is the order of the items in the menu. validateMenuItem() tells the
    // items apart by the pointers stored here.
    m_copyCommentMenuItem = addItem(&MenuDelegate::copyComment);
    m_menu->addSeparator();
    m_copyUrlMenuItem = addItem(&MenuDelegate::copyUrl);
    m_openUrlMenuItem = addItem(&MenuDelegate::openUrl);
    m_menu->addSeparator();
    m_setHandleNameMenuItem = addItem(&MenuDelegate::addHandleName);
    m_removeHandleNameMenuItem = addItem(&MenuDelegate::removeHandleName);
    m_menu->addSeparator();
    m_setUserColorMenuItem = addItem(&MenuDelegate::setUserColor);
    m_removeUserColorMenuItem = addItem(&MenuDelegate::removeUserColor);
    m_menu->addSeparator();
    m_addToMuteUserMenuItem = addItem(&MenuDelegate::addToMuteUser);
    m_openUserPageMenuItem = addItem(&MenuDelegate::openUserPage);
    // QMenu emits aboutToShow just before it appears, so the items already have the right state
    // for the clicked row when the user sees them.
    connect(m_menu.get(), &QMenu::aboutToShow, this, &MenuDelegate::validateItems);
    // Has to follow the addItem() calls, because it sets the texts through the stored item
    // pointers.
    awakeFromNib();
}

// Defined here because deleting the panel through its unique_ptr needs the complete
// UserColorPanel, which the header only declares.
MenuDelegate::~MenuDelegate() = default;

// The item starts without a text; awakeFromNib() gives it one. The menu owns the action, so the
// returned pointer is valid as long as m_menu lives.
QAction *MenuDelegate::addItem(void (MenuDelegate::*action)())
{
    QAction *item = m_menu->addAction(QString());
    connect(item, &QAction::triggered, this, action);
    return item;
}

void MenuDelegate::awakeFromNib()
{
    m_copyCommentMenuItem->setText(L10n::copyComment());
    m_copyUrlMenuItem->setText(L10n::copyUrlInComment());
    m_openUrlMenuItem->setText(L10n::openUrlInComment());
    m_setHandleNameMenuItem->setText(L10n::setHandleName());
    m_removeHandleNameMenuItem->setText(L10n::removeHandleName());
    m_setUserColorMenuItem->setText(L10n::setUserColor());
    m_removeUserColorMenuItem->setText(L10n::removeUserColor());
    m_addToMuteUserMenuItem->setText(L10n::addToMuteUser());
    m_openUserPageMenuItem->setText(L10n::openUserPage());

    m_userColorPanel->setWindowTitle(L10n::setUserColor());
    // Connected once for the panel's whole life. Which user a change is for comes from the panel's
    // target, not from the connection.
    connect(m_userColorPanel.get(), &QColorDialog::currentColorChanged, this, &MenuDelegate::userColorSelected);
}

// The conversion to QColorDialog needs the complete UserColorPanel, so this can't be inline in the
// header.
QColorDialog *MenuDelegate::userColorPanel() const
{
    return m_userColorPanel.get();
}

std::optional<QString> MenuDelegate::copyText(const MessageList &shownRows, const QList<int> &rowIndexes)
{
    // Row numbers outside the list are dropped, so a stale row can't read past the end. With 5
    // shown rows, {3, 1, 3, 9} becomes {3, 1, 3} here and {1, 3} after the sorting below.
    QList<int> rows;
    for (int row : rowIndexes) {
        if (row >= 0 && row < shownRows.size())
            rows.append(row);
    }
    if (rows.isEmpty())
        return std::nullopt;
    std::sort(rows.begin(), rows.end());
    // std::unique only removes equal neighbours, so the rows have to be sorted first.
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    QStringList lines;
    lines.reserve(rows.size());
    for (int row : std::as_const(rows))
        lines.append(CommentTableModel::commentText(shownRows.at(row)));
    return lines.join(QLatin1Char('\n'));
}

std::optional<QString> MenuDelegate::firstAddress(const QString &comment)
{
    // \w as in the rest of the system: letters of every script.
    static const QRegularExpression pattern(QString::fromLatin1(addressPattern),
                                            QRegularExpression::UseUnicodePropertiesOption);
    if (!pattern.isValid())
        return std::nullopt;
    const QRegularExpressionMatch match = pattern.match(comment);
    if (!match.hasMatch())
        return std::nullopt;
    // Group 1 encloses the whole pattern, so this is the full address. It ends at the first
    // character outside the pattern's set: a space or comma stops it, while a full stop or closing
    // bracket directly behind it is still included.
    return match.captured(1);
}

// Gives a copy of the clicked row's chat message, so the result doesn't depend on the row staying
// in the table. Rows that hold something other than a chat message give none.
std::optional<ChatMessage> MenuDelegate::clickedComment() const
{
    if (!m_mainViewController)
        return std::nullopt;
    const std::optional<Message> message = m_mainViewController->clickedMessage();
    if (!message || !message->chat())
        return std::nullopt;
    return *message->chat();
}

std::optional<MenuDelegate::ClickedComment> MenuDelegate::clickedCommentOfProgram() const
{
    std::optional<ChatMessage> comment = clickedComment();
    // clickedComment() gives none when the view controller is gone, so live() is reached only with
    // a valid pointer. Callers that get a value may therefore use m_mainViewController without a
    // check of their own.
    if (!comment || !m_mainViewController->live())
        return std::nullopt;
    return ClickedComment{*m_mainViewController->live(), std::move(*comment)};
}

void MenuDelegate::validateItems()
{
    for (QAction *item : m_menu->actions()) {
        // Separators are actions of the menu too, but they have no state to work out.
        if (!item->isSeparator())
            item->setEnabled(validateMenuItem(item));
    }
}

bool MenuDelegate::validateMenuItem(const QAction *item) const
{
    if (!m_mainViewController)
        return false;
    MainViewController &view = *m_mainViewController;
    // Comes before the look-up of the clicked comment because copying needs only rows, whether or
    // not they hold chat messages.
    if (item == m_copyCommentMenuItem)
        return !view.clickedRowIndexes().isEmpty();
    const std::optional<ChatMessage> comment = clickedComment();
    if (!comment)
        return false;
    const std::optional<Live> &live = view.live();
    const bool userComment = PremiumInfo::isUser(comment->premium);
    // Looks up what the store holds for this user in the program's community. The community id
    // comes from the program, so `live` is tested first and lookUp isn't called without one.
    const auto stored = [&](auto lookUp) {
        return live && lookUp(*view.handleNameManager(), comment->userId, live->programProvider.programProviderId);
    };
    if (item == m_copyUrlMenuItem || item == m_openUrlMenuItem)
        return firstAddress(comment->comment).has_value();
    if (item == m_setHandleNameMenuItem || item == m_setUserColorMenuItem)
        return live && userComment;
    if (item == m_removeHandleNameMenuItem)
        return stored([](HandleNameManager &names, const QString &user, const QString &community) {
            return names.handleName(user, community).has_value();
        });
    if (item == m_removeUserColorMenuItem)
        return stored([](HandleNameManager &names, const QString &user, const QString &community) {
            return names.color(user, community).has_value();
        });
    if (item == m_addToMuteUserMenuItem)
        return userComment;
    if (item == m_openUserPageMenuItem)
        return userComment && UserPage::url(comment->userId).has_value();
    return false;
}

void MenuDelegate::copyComment()
{
    if (!m_mainViewController)
        return;
    const QList<int> rows = m_mainViewController->clickedRowIndexes();
    std::optional<QString> text;
    {
        // The lock is held while the shown messages are read and the text is built, and ends with
        // this block, before the clipboard is touched. The rows were fetched before the lock; any
        // that now lie beyond the list are dropped by copyText().
        const std::shared_ptr<MessageContainer> &container = m_mainViewController->messageContainer();
        const MessageContainer::Lock lock = container->lock();
        text = copyText(container->filteredMessages(), rows);
    }
    // Without a valid row the clipboard keeps what it had.
    if (text)
        Pasteboard::copyToPasteBoard(*text);
}

void MenuDelegate::copyUrl()
{
    if (const std::optional<ChatMessage> comment = clickedComment()) {
        if (const std::optional<QString> address = firstAddress(comment->comment))
            Pasteboard::copyToPasteBoard(*address);
    }
}

void MenuDelegate::openUrl()
{
    if (const std::optional<ChatMessage> comment = clickedComment()) {
        // The opener takes only http and https pages, whatever the pattern
        // comes to find.
        if (const std::optional<QString> address = firstAddress(comment->comment))
            WebPageOpener::openUrl(QUrl(*address));
    }
}

void MenuDelegate::addHandleName()
{
    if (const std::optional<ClickedComment> clicked = clickedCommentOfProgram())
        m_mainViewController->presentHandleNameAddSheet(clicked->live, clicked->comment);
}

void MenuDelegate::removeHandleName()
{
    if (const std::optional<ClickedComment> clicked = clickedCommentOfProgram()) {
        m_mainViewController->handleNameManager()->removeHandleName(clicked->comment.userId, clicked->providerId());
        // Follows the removal, so that the rows are redrawn from the changed store.
        m_mainViewController->refreshUserAppearance();
    }
}

void MenuDelegate::setUserColor()
{
    const std::optional<ClickedComment> clicked = clickedCommentOfProgram();
    if (!clicked)
        return;
    // Set before the panel is shown. If the panel is already open for another user, this switches
    // it to the new one; nothing is stored for that user until the panel's colour changes.
    m_userColorPanel->targetUser = UserColorPanel::User{clicked->comment.userId, clicked->providerId()};
    // The panel belongs to the window it was opened from, so it comes up
    // above it also when that window stays on top of all others. The window
    // may have moved to another frame since the last time.
    m_userColorPanel->winId();
    // winId() makes Qt create the panel's native window. Before its first use the panel has none,
    // and windowHandle() would be null.
    m_userColorPanel->windowHandle()->setTransientParent(m_mainViewController->window()->windowHandle());
    m_userColorPanel->show();
    m_userColorPanel->raise();
    m_userColorPanel->activateWindow();
}

void MenuDelegate::removeUserColor()
{
    if (const std::optional<ClickedComment> clicked = clickedCommentOfProgram()) {
        m_mainViewController->handleNameManager()->removeColor(clicked->comment.userId, clicked->providerId());
        m_mainViewController->refreshUserAppearance();
    }
}

// Uses the stored target rather than the clicked row, because colours arrive after the menu has
// closed and the clicked row may be another by then.
void MenuDelegate::userColorSelected()
{
    const std::optional<UserColorPanel::User> &target = m_userColorPanel->targetUser;
    if (!target || !m_mainViewController)
        return;
    m_mainViewController->handleNameManager()->setColor(m_userColorPanel->currentColor(), target->userId,
                                                        target->providerId);
    m_mainViewController->refreshUserAppearance();
}

void MenuDelegate::addToMuteUser()
{
    const std::optional<ChatMessage> comment = clickedComment();
    if (!comment)
        return;
    UserDefaults &defaults = UserDefaults::standard();
    // A stored value of another shape is replaced by a list of this one id.
    QVariantList muteUserIds =
        SettingsValue::textDictionaryArray(defaults.value(SettingsKeys::muteUserIds.string())).value_or(QVariantList());
    const QString entryKey = QString::fromLatin1(SettingsKeys::muteUserIdEntryKey);
    // An id that is already in the list ends the method without a write. With entries for 11 and
    // 22, muting 22 returns here, while muting 33 adds a third entry.
    for (const QVariant &entry : std::as_const(muteUserIds)) {
        if (entry.toMap().value(entryKey).toString() == comment->userId) {
            LOG_DEBUG(QStringLiteral("mute userid [") + comment->userId + QStringLiteral("] already registered, so skip"));
            return;
        }
    }
    // Each entry is a map with the id under entryKey, the same shape the loop above reads. The
    // extended list then replaces the stored one as a whole.
    muteUserIds.append(QVariantMap{{entryKey, comment->userId}});
    defaults.setValue(SettingsKeys::muteUserIds, muteUserIds);
    defaults.sync();
}

void MenuDelegate::openUserPage()
{
    if (const std::optional<ChatMessage> comment = clickedComment())
        UserPage::open(comment->userId);
}
