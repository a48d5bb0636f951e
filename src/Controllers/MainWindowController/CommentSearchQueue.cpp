/*
 * Runs comment searches on a task queue and brings the matching row numbers back to the main
 * thread. A task holds the shared Sources instead of the queue object, so it can outlive that
 * object. The destructor marks Sources closed under its mutex; tasks look at that mark before
 * starting, between blocks of rows and before posting a result. Name look-ups hold the same mutex,
 * so the managers behind them cannot be taken away halfway.
 */
#include "CommentSearchQueue.h"

#include "Infrastructures/MainThread.h"
#include "Infrastructures/TaskQueue.h"
#include "Managers/HandleNameManager/HandleNameManager.h"
#include "Managers/NicoManager/NicoManager.h"

#include <QPointer>
#include <atomic>
#include <mutex>

namespace {

// Rows searched between two looks at whether the window is still open.
constexpr qsizetype rowsBetweenChecks = 1024;

} // namespace

// What a search reads of its window. The window's session goes away with
// the window, so every read of it holds the lock that closing takes.
struct CommentSearchQueue::Sources {
    // Guards the two manager pointers below, and is held for a whole look-up, not just while they
    // are read.
    std::mutex mutex;
    HandleNameManager *handleNames;
    const NicoManagerType *nicoManager;
    // Atomic, so that a search can test it between steps without taking the mutex.
    std::atomic<bool> closed{false};

    std::optional<QString> displayedName(const QString &userId, const std::optional<QString> &communityId)
    {
        std::lock_guard lock(mutex);
        if (closed)
            return std::nullopt;
        return nameLookup(handleNames, nicoManager, communityId)(userId);
    }
};

CommentSearchQueue::CommentSearchQueue(HandleNameManager *handleNames, const NicoManagerType *nicoManager,
                                       std::shared_ptr<TaskQueue> queue)
    : m_sources(std::make_shared<Sources>())
    , m_queue(queue ? std::move(queue) : std::make_shared<ThreadPoolTaskQueue>(1))
{
    m_sources->handleNames = handleNames;
    m_sources->nicoManager = nicoManager;
}

CommentSearchQueue::~CommentSearchQueue()
{
    // Waits for a name look-up under way; a search then stops at its next step.
    std::lock_guard lock(m_sources->mutex);
    m_sources->closed = true;
    m_sources->handleNames = nullptr;
    m_sources->nicoManager = nullptr;
}

CommentSearchMatcher::NameLookup CommentSearchQueue::nameLookup(HandleNameManager *handleNames,
                                                                const NicoManagerType *nicoManager,
                                                                const std::optional<QString> &communityId)
{
    // The handle name wins, but needs a community; the cached name is tried for numeric ids only.
    // The function holds plain pointers, so it may be called only while both managers live;
    // displayedName() calls it at once, under the lock.
    return [handleNames, nicoManager, communityId](const QString &userId) -> std::optional<QString> {
        if (communityId && handleNames) {
            if (std::optional<QString> handleName = handleNames->handleName(userId, *communityId))
                return handleName;
        }
        if (nicoManager && NicoManager::isNumericUserId(userId))
            return nicoManager->cachedUsername(userId);
        return std::nullopt;
    };
}

void CommentSearchQueue::search(const MessageList &rows, const CommentSearchState::SearchRequest &request,
                                const std::optional<QString> &communityId, QObject *context, Completion completion)
{
    m_queue->post([rows, request, communityId, sources = m_sources, context = QPointer<QObject>(context),
                   completion = std::move(completion)] {
        if (sources->closed)
            return;
        const QList<int> matches = matchingRows(rows, request.normalizedQuery, sources, communityId);
        // Closing can cut a search short with an empty list, which must not be reported as a
        // search without matches.
        if (sources->closed)
            return;
        // The generation goes back unchanged, so the receiver can tell which request a result
        // answers. The context is tested on the main thread, just before the call, and a result
        // for a destroyed one is dropped.
        MainThread::post([context, matches, generation = request.generation, completion] {
            if (context)
                completion(matches, generation);
        });
    });
}

QList<int> CommentSearchQueue::matchingRows(const MessageList &rows, const QString &normalizedQuery,
                                            const std::shared_ptr<Sources> &sources,
                                            const std::optional<QString> &communityId)
{
    QList<int> matches;
    if (normalizedQuery.isEmpty())
        return matches;
    // Capturing by reference is enough here, as the matcher does not outlive this call.
    CommentSearchMatcher matcher(normalizedQuery, [&sources, &communityId](const QString &userId) {
        return sources->displayedName(userId, communityId);
    });
    for (qsizetype index = 0; index < rows.size(); ++index) {
        // True at rows 0, 1024, 2048 and so on. Matches found so far are thrown away.
        if (index % rowsBetweenChecks == 0 && sources->closed)
            return {};
        if (matcher.matches(rows.at(index)))
            matches.append(int(index));
    }
    return matches;
}
