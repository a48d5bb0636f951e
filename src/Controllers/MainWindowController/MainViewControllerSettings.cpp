// Settings pushed into the window, and the window's small services.

#include "MainViewController.h"

#include "CommentTableModel.h"
#include "Controllers/CustomView/ClickTableView.h"
#include "Extensions/UIHelper.h"
#include "Infrastructures/Logger.h"
#include "Infrastructures/MainThread.h"
#include "Managers/MessageContainer/MessageContainer.h"
#include "TableCellView/AttributedText.h"

#include <QDebug>
#include <QHeaderView>
#include <QPointer>
#include <cmath>

namespace {

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString printed(const QVariantList &list)
{
    QString text;
    QDebug(&text).noquote().nospace() << list;
    return text;
}

} // namespace

void MainViewController::changeFontSize(float fontSize)
{
    m_tableViewFontSize = double(fontSize);
    m_minimumRowHeight = AttributedText(QStringLiteral("."), UIHelper::commentAttributes(false, false, fontSize))
                             .height(1);
    m_rowHeightCache.clear();
    reloadTable();
    updateCommentSearchStatusLabel();
}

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
    startProgressAnimation();
    const bool atEnd = isTableAtEnd();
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
    reloadTable();
    updateCommentSearchStatusLabel();
    if (atEnd)
        scrollTableToBottom();
    stopProgressAnimation();
}

void MainViewController::openUserWindow()
{
    // There is no user window yet, so a double-click on a comment opens nothing.
}

void MainViewController::reloadUserWindows(const QString &)
{
    // With no user windows there is nothing to reload.
}

void MainViewController::toggleCommentAnonymously()
{
}

void MainViewController::logout()
{
}

void MainViewController::copyAllComments()
{
}
