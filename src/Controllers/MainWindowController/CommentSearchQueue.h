#pragma once

#include "CommentSearchMatcher.h"
#include "CommentSearchState.h"
#include "Managers/MessageContainer/MessageList.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class HandleNameManager;
class NicoManagerType;
class QObject;
class TaskQueue;

// Runs one window's comment searches in the background, one at a time, over
// a copy of its shown rows.
//
//   CommentSearchQueue queue(handleNames, session);          // serial pool of one thread
//   queue.search(rows, request, communityId, this, [](QList<int> rows, int generation) { ... });
//
// The result comes back on the main thread, unless `context` is gone by then.
// Destroying the queue (the window closing) stops a running search at its
// next step and any waiting one before it starts; neither answers. The
// session and the handle-name store are read only while the queue lives.
class CommentSearchQueue
{
public:
    using Completion = std::function<void(const QList<int> &rows, int generation)>;

    // `queue` runs the searches and must run one task at a time; none gives
    // a pool of one thread of the queue's own.
    CommentSearchQueue(HandleNameManager *handleNames, const NicoManagerType *nicoManager,
                       std::shared_ptr<TaskQueue> queue = {});
    ~CommentSearchQueue();

    CommentSearchQueue(const CommentSearchQueue &) = delete;
    CommentSearchQueue &operator=(const CommentSearchQueue &) = delete;

    void search(const MessageList &rows, const CommentSearchState::SearchRequest &request,
                const std::optional<QString> &communityId, QObject *context, Completion completion);

    // The name a row's commenter is searched by: the handle name in the
    // program's community, else the nickname the session has cached for a
    // numeric id; none when the user has neither.
    static CommentSearchMatcher::NameLookup nameLookup(HandleNameManager *handleNames,
                                                       const NicoManagerType *nicoManager,
                                                       const std::optional<QString> &communityId);

private:
    struct Sources;

    static QList<int> matchingRows(const MessageList &rows, const QString &normalizedQuery,
                                   const std::shared_ptr<Sources> &sources, const std::optional<QString> &communityId);

    std::shared_ptr<Sources> m_sources;
    std::shared_ptr<TaskQueue> m_queue;
};
