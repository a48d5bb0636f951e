// Reading the window's comments aloud: when the speech manager runs, and
// which appended comments it gets, in which form.

#include "MainViewController.h"

#include "Extensions/PatternRemoval.h"
#include "Infrastructures/Logger.h"
#include "Infrastructures/MainThread.h"
#include "Managers/HandleNameManager/HandleNameManager.h"
#include "Managers/SpeechManager/SpeechManager.h"
#include "SpeechHandOff.h"

#include <QCheckBox>
#include <QRegularExpression>

namespace {

// The comments right after connecting come as a burst: they are not read.
constexpr qint64 earlyChatMilliseconds = 5000;

// Gift and ad texts start with a pictograph and a blank, which would be read
// out by name.
QString withoutLeadingEmoji(const QString &text)
{
    static const QRegularExpression emojiPrefix(QStringLiteral("^[\\x{1F000}-\\x{1F9FF}]\\s"),
                                                QRegularExpression::UseUnicodePropertiesOption);
    return PatternRemoval::removingMatches(text, emojiPrefix);
}

} // namespace

void MainViewController::updateSpeechManagerState()
{
    MainThread::post(
        [this] {
            const bool wanted = m_speakButton->isChecked();
            if (wanted && m_connectedToLive && m_live && !m_live->isTimeShift)
                m_speechManager->startManager();
            else
                m_speechManager->stopManager();
            if (MainViewControllerDelegate *delegate = m_delegate.get())
                delegate->mainViewControllerSpeechEnabledChanged(wanted);
        },
        this);
}

void MainViewController::handleSpeech(const Message &message)
{
    if (!m_speakButton->isChecked())
        return;
    if (!m_live || m_live->isTimeShift)
        return;
    if (!m_liveStartedDate || m_liveStartedDate->msecsTo(m_clock()) <= earlyChatMilliseconds) {
        LOG_DEBUG(QStringLiteral("Skip enqueuing early chats."));
        return;
    }
    const ChatMessage *chat = message.chat();
    if (!chat)
        return;

    const bool isGift = m_speechGiftEnabled && message.hasGiftImage();
    const bool isAd = m_speechAdEnabled && chat->chatType.kind() == ChatType::Kind::nicoad;
    if (isGift || isAd) {
        // Not remembered: a repeated gift is read again.
        m_speechHandOff->enqueue(withoutLeadingEmoji(chat->comment), std::nullopt, false);
        return;
    }
    if (!PremiumInfo::isUser(chat->premium))
        return;
    if (!m_speechNameEnabled) {
        m_speechHandOff->enqueue(chat->comment, std::nullopt, true);
        return;
    }
    if (const std::optional<QString> handleName = m_handleNameManager->handleName(chat->userId, communityId())) {
        m_speechHandOff->enqueue(chat->comment, handleName, true);
        return;
    }
    // The answer may come on any thread, after later comments and after the
    // window is gone; the enqueuer copes with all three.
    m_nicoManager->resolveUsername(chat->userId,
                                   [enqueue = m_speechHandOff->enqueuer(), comment = chat->comment](
                                       const std::optional<QString> &nickname) { enqueue(comment, nickname, true); });
}
