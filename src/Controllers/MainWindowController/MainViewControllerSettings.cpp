// Settings pushed into the window, and the window's small services.

#include "MainViewController.h"

#include "CommentTableModel.h"
#include "Controllers/AuthWindowController/AuthViewController.h"
#include "Controllers/CustomView/ClickTableView.h"
#include "Controllers/UserWindowController/UserViewController.h"
#include "Controllers/UserWindowController/UserWindow.h"
#include "Controllers/UserWindowController/UserWindowController.h"
#include "Extensions/BoolText.h"
#include "Extensions/UIHelper.h"
#include "Extensions/Views/PlainText.h"
#include "Extensions/Views/WindowCascade.h"
#include "HandleNameAddViewController.h"
#include "Infrastructures/Logger.h"
#include "Infrastructures/MainThread.h"
#include "Infrastructures/SettingsKeys.h"
#include "Infrastructures/UserDefaults.h"
#include "L10n.h"
#include "Managers/CommentCopier/CommentCopier.h"
#include "Managers/HandleNameManager/HandleNameManager.h"
#include "Managers/MessageContainer/MessageContainer.h"
#include "Managers/NicoManager/NicoManager.h"
#include "MenuDelegate.h"
#include "StoryBoards.h"
#include "TableCellView/AttributedText.h"

#include <QCheckBox>
#include <QDebug>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <algorithm>

namespace {

// A mute list as the log shows it: [["UserId": "123"], ["UserId": "456"]].
QString printed(const QVariantList &list)
{
    const auto quoted = [](const QString &text) { return QLatin1Char('"') + text + QLatin1Char('"'); };
    QStringList entries;
    for (const QVariant &entry : list) {
        // An entry that is not a map turns into an empty one here and is printed as [:], so a
        // malformed list still reaches the log.
        const QVariantMap map = entry.toMap();
        QStringList pairs;
        // QVariantMap iterates in key order, so the same entry prints the same way each time.
        for (auto pair = map.cbegin(); pair != map.cend(); ++pair)
            pairs << quoted(pair.key()) + QStringLiteral(": ") + quoted(pair.value().toString());
        entries << (pairs.isEmpty() ? QStringLiteral("[:]") : QLatin1Char('[') + pairs.join(QStringLiteral(", ")) + QLatin1Char(']'));
    }
    return QLatin1Char('[') + entries.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// An object as the debug log names it: its class and address.
QString described(const QObject *object)
{
    QString text;
    // The temporary stream ends with this statement, which writes out what it holds before the
    // text is returned.
    QDebug(&text).nospace() << object;
    return text;
}

} // namespace

void MainViewController::changeFontSize(float stored)
{
    const float fontSize = SettingsKeys::fontSizeWithinRange(stored);
    m_tableViewFontSize = double(fontSize);
    m_minimumRowHeight = AttributedText(QStringLiteral("."), UIHelper::commentAttributes(false, false, fontSize))
                             .height(1);
    m_rowHeightCache.clear();
    reloadTable();
    updateCommentSearchStatusLabel();
}

// This setter and the five after it work alike: the container takes the value at once, the change
// is logged, and the shown rows follow with the scheduled rebuild. The value must be set before
// the rebuild, which filters by what the container holds.
void MainViewController::changeEnableMuteUserIds(bool enabled)
{
    m_messageContainer->setEnableMuteUserIds(enabled);
    LOG_DEBUG(QStringLiteral("Changed enable mute user ids: ") + boolText(enabled));
    scheduleRebuildFilteredMessages();
}

void MainViewController::changeMuteUserIds(const QVariantList &muteUserIds)
{
    m_messageContainer->setMuteUserIds(muteUserIds);
    LOG_DEBUG(QStringLiteral("Changed mute user ids: ") + printed(muteUserIds));
    scheduleRebuildFilteredMessages();
}

void MainViewController::changeEnableMuteWords(bool enabled)
{
    m_messageContainer->setEnableMuteWords(enabled);
    LOG_DEBUG(QStringLiteral("Changed enable mute words: ") + boolText(enabled));
    scheduleRebuildFilteredMessages();
}

void MainViewController::changeMuteWords(const QVariantList &muteWords)
{
    m_messageContainer->setMuteWords(muteWords);
    LOG_DEBUG(QStringLiteral("Changed mute words: ") + printed(muteWords));
    scheduleRebuildFilteredMessages();
}

void MainViewController::changeEnableEmotionMessage(bool enabled)
{
    m_messageContainer->setEnableEmotionMessage(enabled);
    LOG_DEBUG(QStringLiteral("Changed enable emotion message: ") + boolText(enabled));
    scheduleRebuildFilteredMessages();
}

void MainViewController::changeEnableDebugMessage(bool enabled)
{
    m_messageContainer->setEnableDebugMessage(enabled);
    LOG_DEBUG(QStringLiteral("Changed enable debug message: ") + boolText(enabled));
    scheduleRebuildFilteredMessages();
}

void MainViewController::scheduleRebuildFilteredMessages()
{
    // Every change schedules a rebuild of its own: several changes in a row
    // rebuild several times, the last one with all of them.
    MainThread::post([this] { rebuildFilteredMessages(); }, this);
}

void MainViewController::rebuildFilteredMessages()
{
    // Stopped again in finishRebuildFilteredMessages(). Several rebuilds in a row give one start
    // and one stop each.
    startProgressAnimation();
    // Read before the rebuild: once the rows have changed, the scroll position no longer tells
    // whether the user was at the end. The answer travels with the callback.
    const bool atEnd = isTableAtEnd();
    // The rebuild may outlast the window; the pointer is then null and the callback does nothing.
    QPointer<MainViewController> weakSelf(this);
    m_messageContainer->rebuildFilteredMessages([weakSelf, atEnd] {
        if (weakSelf)
            weakSelf->finishRebuildFilteredMessages(atEnd);
    });
}

void MainViewController::finishRebuildFilteredMessages(bool atEnd)
{
    resetCommentSearch();
    m_rowHeightCache.clear();
    resetTable();
    updateCommentSearchStatusLabel();
    if (atEnd)
        scrollTableToBottom();
    stopProgressAnimation();
}

// Needs the table view to exist. The delegate is kept in a member so that it outlives this call,
// along with the menu it gives to the table.
void MainViewController::configureWindowServices()
{
    m_menuDelegate = std::make_unique<MenuDelegate>(this);
    m_tableView->setMenu(m_menuDelegate->menu());
}

// Reads checkState() because isChecked() is true for the mixed state as well, which would turn
// mixed into off. The result is stored right away, so the setting follows the box.
void MainViewController::toggleCommentAnonymously()
{
    // On becomes off; off or mixed becomes on.
    const bool on = m_commentAnonymouslyButton->checkState() != Qt::Checked;
    m_commentAnonymouslyButton->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    UserDefaults::standard().setValue(SettingsKeys::commentAnonymously, on);
}

// The connection is ended before the session it was opened with, and an attempt still under way
// counts as a connection. The web data is cleared where a sign-in view exists, and the notice
// comes last.
void MainViewController::logout()
{
    if (m_connectedToLive || m_connectingToLive)
        m_nicoManager->disconnect(NicoDisconnectContext::normal());
    m_nicoManager->logout();
    if (AuthViewController *signIn = authWindowController()->authViewController())
        signIn->clearWebsiteData();
    logSystemMessageToTable(L10n::logoutCompleted());
}

// The question does not block: this returns while it is still open, and the copy starts from the
// button's callback.
void MainViewController::copyAllComments()
{
    if (!m_live)
        return;
    askCopyFormat([this](CommentCopyFormat format) { copyAllComments(format); });
}

void MainViewController::askCopyFormat(std::function<void(CommentCopyFormat)> copy)
{
    // Lives on the heap because show() returns before the user has answered; WA_DeleteOnClose
    // frees it once it closes.
    auto *alert = new QMessageBox(this);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::ApplicationModal);
    alert->setIcon(QMessageBox::Information);
    alert->setText(L10n::copyAllCommentsFormatTitle());
    alert->setInformativeText(L10n::copyAllCommentsFormatMessage());
    QPushButton *allColumns = alert->addButton(L10n::copyAllCommentsFormatAllColumns(), QMessageBox::AcceptRole);
    QPushButton *numberAndComment =
        alert->addButton(L10n::copyAllCommentsFormatNumberAndComment(), QMessageBox::AcceptRole);
    QPushButton *cancel = alert->addButton(L10n::cancel(), QMessageBox::RejectRole);
    // Return picks all columns; Escape counts as Cancel, which calls nothing.
    alert->setDefaultButton(allColumns);
    alert->setEscapeButton(cancel);
    // The buttons are told apart by pointer, as both formats have the accept role. The callback is
    // moved into the connection, since the parameter is gone by the time a button is clicked.
    connect(alert, &QMessageBox::buttonClicked, this,
            [allColumns, numberAndComment, copy = std::move(copy)](QAbstractButton *button) {
                if (button == allColumns)
                    copy(CommentCopyFormat::allColumns);
                else if (button == numberAndComment)
                    copy(CommentCopyFormat::numberAndCommentOnly);
            });
    alert->show();
}

void MainViewController::copyAllComments(CommentCopyFormat format)
{
    // Tested again although the caller did so already: the program may have gone while the
    // question was open, and m_live is dereferenced below.
    if (!m_live)
        return;
    const std::shared_ptr<CommentCopierType> copier =
        CommentCopier::make(*m_live, m_messageContainer, m_nicoManager, *m_handleNameManager);
    startProgressAnimation();
    QPointer<MainViewController> weakSelf(this);
    copier->copy(format, [weakSelf] {
        // The pointer is tested inside the posted step, where it is used. A test made before
        // posting would say nothing about a window that closes in between.
        MainThread::post([weakSelf] {
            if (weakSelf)
                weakSelf->stopProgressAnimation();
        });
    });
}

// Gives nullopt for a click outside the rows, where the clicked row is negative.
std::optional<Message> MainViewController::clickedMessage() const
{
    const int row = m_tableView->clickedRow();
    if (row < 0)
        return std::nullopt;
    return m_tableModel->message(row);
}

// A click inside the selection means the whole selection, a click outside it means that row alone.
// With 2, 3 and 5 selected, a click on 3 gives all three and a click on 7 gives just 7. If the
// list has shrunk to five rows, the click on 3 gives 2 and 3.
QList<int> MainViewController::clickedRowIndexes() const
{
    const int clicked = m_tableView->clickedRow();
    // The size is read once under the lock, and the tests below all use that number, so the
    // clicked row and the selection are held to the same limit.
    qsizetype count = 0;
    {
        const MessageContainer::Lock lock = m_messageContainer->lock();
        count = m_messageContainer->filteredMessages().size();
    }
    if (clicked < 0 || clicked >= count)
        return {};
    const QList<int> selected = m_tableView->selectedRowIndexes();
    if (!selected.contains(clicked))
        return {clicked};
    QList<int> rows;
    for (int row : selected) {
        if (row < count)
            rows.append(row);
    }
    return rows;
}

// Shows the sheet without waiting for it; the answer comes back through finishHandleNameSheet().
// The window flags are passed along when the parent is set, because setParent() without them would
// turn the sheet into a plain child widget inside the window.
void MainViewController::presentHandleNameAddSheet(const Live &live, const ChatMessage &comment)
{
    HandleNameAddViewController *sheet =
        StoryboardScene::MainWindowController::handleNameAddViewController.instantiate().release();
    // Owned by the window it is a sheet of; it goes when it is dismissed.
    sheet->setParent(this, sheet->windowFlags());
    sheet->setHandleName(currentHandleName(live, comment).value_or(QString()));
    QPointer<MainViewController> weakSelf(this);
    QPointer<HandleNameAddViewController> weakSheet(sheet);
    // The program and the comment are captured by value, so the name goes to the user and provider
    // the sheet was opened for, even if the window has since moved to another program.
    sheet->setCompletion([weakSelf, weakSheet, live, comment](bool cancelled, const std::optional<QString> &name) {
        if (weakSelf && weakSheet)
            weakSelf->finishHandleNameSheet(weakSheet, live, comment, cancelled, name);
    });
    sheet->open();
}

// A name the user gave wins over the account name, which is looked up for numeric ids alone. With
// neither, the sheet starts with an empty field.
std::optional<QString> MainViewController::currentHandleName(const Live &live, const ChatMessage &comment) const
{
    if (std::optional<QString> handleName =
            m_handleNameManager->handleName(comment.userId, live.programProvider.programProviderId))
        return handleName;
    if (NicoManager::isNumericUserId(comment.userId))
        return m_nicoManager->cachedUsername(comment.userId);
    return std::nullopt;
}

void MainViewController::finishHandleNameSheet(HandleNameAddViewController *sheet, const Live &live,
                                               const ChatMessage &comment, bool cancelled,
                                               const std::optional<QString> &name)
{
    if (!cancelled && name) {
        // Stored under the provider's id, the same key currentHandleName() reads, so the sheet
        // shows this name the next time.
        m_handleNameManager->setHandleName(*name, comment.userId, live.programProvider.programProviderId);
        refreshUserAppearance();
    }
    sheet->done(cancelled ? QDialog::Rejected : QDialog::Accepted);
    // This runs inside the sheet's own completion call, so deleting it directly would destroy an
    // object whose code is still on the stack.
    sheet->deleteLater();
}

void MainViewController::refreshUserAppearance()
{
    // Names and colours change no row's height: the cache stays.
    redrawTable();
    updateCommentSearchStatusLabel();
}

void MainViewController::openUserWindow()
{
    const int row = m_tableView->clickedRow();
    if (row < 0)
        return;
    const std::optional<Message> message = m_tableModel->message(row);
    const ChatMessage *comment = message ? message->chat() : nullptr;
    if (!comment)
        return;
    for (const std::unique_ptr<UserWindowController> &controller : m_userWindowControllers) {
        if (controller->userId() == comment->userId) {
            LOG_DEBUG(QStringLiteral("existing user-wc found, use it:") + described(controller.get()));
            controller->showWindow();
            return;
        }
    }
    if (!m_live)
        return;

    const std::optional<QString> handleName = m_handleNameManager->handleName(comment->userId, communityId());
    std::unique_ptr<UserWindowController> controller =
        StoryboardScene::UserWindowController::userWindowController.instantiate();
    controller->setDelegate(this);
    controller->setUserId(comment->userId);
    const std::optional<QString> nickname = m_nicoManager->cachedUsername(comment->userId);
    const QString name = handleName.value_or(nickname.value_or(comment->userId));
    controller->window()->setWindowTitle(
        PlainText::windowTitle(PlainText::composed(QStringLiteral("%1 (%2)"), {name, m_live->title})));
    if (UserViewController *content = controller->contentViewController()) {
        content->setImageDownloader(m_imageDownloader);
        content->set(m_nicoManager.get(), *m_live, m_messageContainer, comment->userId, handleName);
    }
    const QPoint from = m_userWindowControllers.empty() ? QPoint(100, 100) : m_nextUserWindowTopLeftPoint;
    m_nextUserWindowTopLeftPoint = WindowCascade::cascadeTopLeft(controller->window(), from);
    LOG_DEBUG(QStringLiteral("no existing user-wc found, create it:") + described(controller.get()));
    m_userWindowControllers.push_back(std::move(controller));
    m_userWindowControllers.back()->showWindow();
}

// Taking the entry out at once keeps openUserWindow() from finding a window that is about to go. A
// controller that is not in the list is ignored.
void MainViewController::userWindowControllerWillClose(UserWindowController *controller)
{
    LOG_DEBUG(QString());
    const auto found = std::find_if(m_userWindowControllers.begin(), m_userWindowControllers.end(),
                                    [controller](const std::unique_ptr<UserWindowController> &held) {
                                        return held.get() == controller;
                                    });
    if (found == m_userWindowControllers.end())
        return;
    // Its window is still closing: the controller, and the window with it,
    // go once that is over.
    found->release()->deleteLater();
    // The entry is null after release(), so erasing it deletes nothing.
    m_userWindowControllers.erase(found);
}

// The pointers are borrowed: the window keeps ownership, and one becomes invalid after its
// controller has closed and been deleted.
QList<UserWindowController *> MainViewController::userWindowControllers() const
{
    QList<UserWindowController *> controllers;
    for (const std::unique_ptr<UserWindowController> &controller : m_userWindowControllers)
        controllers.append(controller.get());
    return controllers;
}

void MainViewController::reloadUserWindows(const QString &userId)
{
    for (const std::unique_ptr<UserWindowController> &controller : m_userWindowControllers) {
        if (controller->userId() != userId)
            continue;
        // The reload runs later, when the user window may have closed. The pointer is null then,
        // and also when the controller has no content, so one test covers both.
        QPointer<UserViewController> content(controller->contentViewController());
        MainThread::post([content] {
            if (content)
                content->reload();
        }, this);
    }
}
