#pragma once

#include "Models/Live.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class HandleNameManager;
class MessageContainer;
class NicoManagerType;

// Puts a window's shown comment rows on the clipboard as one tab-separated
// text under a header naming the program and its provider.
//
// Public API (used by the main window's copy-all command):
//   auto copier = CommentCopier::make(live, messageContainer, nicoManager, HandleNameManager::shared());
//   copier->copy(CommentCopyFormat::allColumns, [] { /* stop the progress indicator */ });
// - numberAndCommentOnly: copies at once; the completion runs before copy()
//   returns.
// - allColumns: first looks up, one at a time, the nickname of every numeric
//   user id that the session has not cached yet, then copies. The clipboard
//   is written and the completion runs on the main thread.
// The copier keeps the row store and the session alive until it has
// finished, so the window may close meanwhile. Call copy() on the main thread.

enum class CommentCopyFormat { allColumns, numberAndCommentOnly };

class CommentCopierType
{
public:
    virtual ~CommentCopierType() = default;
    virtual void copy(CommentCopyFormat format, std::function<void()> completion) = 0;
};

class CommentCopier final : public CommentCopierType, public std::enable_shared_from_this<CommentCopier>
{
public:
    static std::shared_ptr<CommentCopierType> make(const Live &live, std::shared_ptr<MessageContainer> messageContainer,
                                                   std::shared_ptr<NicoManagerType> nicoManager,
                                                   HandleNameManager &handleNameManager);

    void copy(CommentCopyFormat format, std::function<void()> completion) override;

    // The text copy() puts on the clipboard, with the names known now.
    QString commentsText(CommentCopyFormat format) const;

private:
    CommentCopier(const Live &live, std::shared_ptr<MessageContainer> messageContainer,
                  std::shared_ptr<NicoManagerType> nicoManager, HandleNameManager &handleNameManager);

    void preCacheUserIds(std::function<void()> completion);
    void resolveUserIds(QStringList userIds, std::function<void()> completion);
    void resolveNextUserId(QStringList userIds, std::function<void()> completion);
    void copyComments(CommentCopyFormat format) const;
    QString userColumn(const QString &userId) const;

    const Live m_live;
    const std::shared_ptr<MessageContainer> m_messageContainer;
    const std::shared_ptr<NicoManagerType> m_nicoManager;
    HandleNameManager &m_handleNameManager;
};
