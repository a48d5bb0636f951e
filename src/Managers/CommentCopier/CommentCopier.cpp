/*
 * Builds the clipboard text from the filtered rows. For all columns it first fills the session's
 * nickname cache: the numeric user ids are collected once, then resolveUserIds and
 * resolveNextUserId call each other, taking one id off the list per round until it is empty. Only
 * then is the text built, from a fresh copy of the rows and whatever names are cached by that
 * time.
 */
#include "CommentCopier.h"

#include "Extensions/NumberText.h"
#include "Extensions/Pasteboard.h"
#include "Infrastructures/Logger.h"
#include "Infrastructures/MainThread.h"
#include "Infrastructures/TaskQueue.h"
#include "Managers/HandleNameManager/HandleNameManager.h"
#include "Managers/MessageContainer/MessageContainer.h"
#include "Managers/NicoManager/NicoManagerType.h"

#include <QSet>

namespace {

const QChar tab = QLatin1Char('\t');

QString header(CommentCopyFormat format)
{
    return format == CommentCopyFormat::allColumns ? QStringLiteral("コメント番号\tコメント\tユーザー\t種別")
                                                   : QStringLiteral("コメント番号\tコメント");
}


} // namespace

std::shared_ptr<CommentCopierType> CommentCopier::make(const Live &live,
                                                       std::shared_ptr<MessageContainer> messageContainer,
                                                       std::shared_ptr<NicoManagerType> nicoManager,
                                                       HandleNameManager &handleNameManager)
{
    // The constructor is private, so make_shared cannot reach it. Shared ownership is required,
    // because the look-ups call shared_from_this().
    return std::shared_ptr<CommentCopier>(
        new CommentCopier(live, std::move(messageContainer), std::move(nicoManager), handleNameManager));
}

CommentCopier::CommentCopier(const Live &live, std::shared_ptr<MessageContainer> messageContainer,
                             std::shared_ptr<NicoManagerType> nicoManager, HandleNameManager &handleNameManager)
    : m_live(live)
    , m_messageContainer(std::move(messageContainer))
    , m_nicoManager(std::move(nicoManager))
    , m_handleNameManager(handleNameManager)
{
}

void CommentCopier::copy(CommentCopyFormat format, std::function<void()> completion)
{
    if (format == CommentCopyFormat::numberAndCommentOnly) {
        copyComments(format);
        if (completion)
            completion();
        return;
    }
    // The chain of look-ups holds the copier, and with it the rows and the
    // session, until the text is on the clipboard.
    preCacheUserIds([self = shared_from_this(), format, completion = std::move(completion)] {
        // The look-ups go on through a background queue, so the last step has to be brought back
        // to the main thread.
        MainThread::run([self, format, completion] {
            self->copyComments(format);
            if (completion)
                completion();
        });
    });
}

void CommentCopier::preCacheUserIds(std::function<void()> completion)
{
    QStringList userIds;
    QSet<QString> seen;
    for (const Message &message : m_messageContainer->filteredMessagesCopy()) {
        const ChatMessage *chat = message.chat();
        // Rows without a chat, ids that are not all digits and repeats are skipped, so each id is
        // looked up at most once per copy.
        if (!chat || !NumberText::isDigits(chat->userId) || seen.contains(chat->userId))
            continue;
        seen.insert(chat->userId);
        userIds << chat->userId;
    }
    LOG_DEBUG(userIds.isEmpty() ? QStringLiteral("[]")
                                : QStringLiteral("[\"") + userIds.join(QStringLiteral("\", \"")) + QStringLiteral("\"]"));
    resolveUserIds(userIds, std::move(completion));
}

// Handles the first id of the list, or runs the completion when none is left. An empty list from
// the start completes at once, without any look-up.
void CommentCopier::resolveUserIds(QStringList userIds, std::function<void()> completion)
{
    if (userIds.isEmpty()) {
        completion();
        return;
    }
    const QString userId = userIds.first();
    if (const auto cached = m_nicoManager->cachedUsername(userId)) {
        LOG_DEBUG(QStringLiteral("Already cached: ") + *cached);
        resolveNextUserId(std::move(userIds), std::move(completion));
        return;
    }
    // The next request starts only after this answer. An answer without a nickname moves on as
    // well, so one failed id does not stop the copy.
    m_nicoManager->resolveUsername(
        userId, [self = shared_from_this(), userIds, completion](const std::optional<QString> &nickname) {
            LOG_DEBUG(QStringLiteral("Pre-cached: ") + nickname.value_or(QString()));
            self->resolveNextUserId(userIds, completion);
        });
}

void CommentCopier::resolveNextUserId(QStringList userIds, std::function<void()> completion)
{
    // The list must not be empty here; resolveUserIds checks that before it gets this far.
    userIds.removeFirst();
    // Posting instead of calling directly keeps the stack flat, however many cached ids follow one
    // another.
    TaskQueue::background()->post([self = shared_from_this(), userIds = std::move(userIds),
                                   completion = std::move(completion)] {
        self->resolveUserIds(userIds, completion);
    });
}

void CommentCopier::copyComments(CommentCopyFormat format) const
{
    Pasteboard::copyToPasteBoard(commentsText(format));
}

QString CommentCopier::commentsText(CommentCopyFormat format) const
{
    QStringList lines{
        QStringLiteral("放送タイトル：") + m_live.title,
        QStringLiteral("配信者名：") + m_live.programProvider.name,
        QString(),
        header(format),
    };
    // Rows are read again here, so those that arrived during the look-ups are included; a user
    // first seen in them may still appear as a bare id.
    for (const Message &message : m_messageContainer->filteredMessagesCopy()) {
        QString number, text, user, kind;
        if (const ChatMessage *chat = message.chat()) {
            number = QString::number(chat->no);
            text = chat->comment;
            user = userColumn(chat->userId);
            kind = PremiumInfo::label(chat->premium);
        } else if (const DebugMessage *debug = message.debug()) {
            // Debug rows leave number, user and kind empty but keep their tabs, so the columns
            // stay aligned. A message "Connected" with a repeat count of 3 becomes "Connected x3";
            // a count of 1 adds nothing.
            text = debug->message;
            if (debug->repeatCount >= 2)
                text += QStringLiteral(" x") + QString::number(debug->repeatCount);
        } else {
            // Rows that are neither chat nor debug messages give no line at all.
            continue;
        }
        // A line feed would split the row; tabs and carriage returns stay.
        text.remove(QLatin1Char('\n'));
        QString line = number + tab + text;
        if (format == CommentCopyFormat::allColumns)
            line += tab + user + tab + kind;
        lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

// The handle name given for this program's provider wins over the session's cached nickname; with
// neither, the bare id is shown. A name found for id 345 gives "name (345)". Nothing is requested
// here, so the text can be built without waiting.
QString CommentCopier::userColumn(const QString &userId) const
{
    const auto named = [&userId](const QString &name) { return name + QStringLiteral(" (") + userId + QStringLiteral(")"); };
    if (const auto handleName = m_handleNameManager.handleName(userId, m_live.programProvider.programProviderId))
        return named(*handleName);
    if (const auto nickname = m_nicoManager->cachedUsername(userId))
        return named(*nickname);
    return userId;
}
