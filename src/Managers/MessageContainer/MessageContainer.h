#pragma once

#include "Infrastructures/TaskQueue.h"
#include "MessageFilter.h"
#include "MessageList.h"
#include "Models/Chat.h"
#include "Models/Message.h"
#include "UserIdSet.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantList>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// The rows of one main window: every row in arrival order, the subset its
// comment table shows after the mute filters, and which authors have already
// commented. Shared with background work (rebuild, active count), which keeps
// the store alive through shared ownership, so always made by create().
//
// The store is its own re-entrant lock. Readers outside it take lock() around
// any read of filteredMessages() or messageNo() and copy what they keep.
class MessageContainer : public std::enable_shared_from_this<MessageContainer>
{
public:
    using Lock = std::unique_lock<std::recursive_mutex>;
    using Clock = std::function<QDateTime()>;

    struct Queues {
        // Filtering of a rebuild and the active-user walk.
        std::shared_ptr<TaskQueue> background;
        // Where a rebuild is swapped in and its completion runs.
        std::shared_ptr<TaskQueue> main;
    };

    struct AppendResult {
        bool appended = false;
        // Number of shown rows afterwards.
        qsizetype count = 0;
        // The shown row that absorbed the appended one (a repeated debug line).
        std::optional<qsizetype> updatedPosition;
    };

    struct AppendChatResult {
        bool appended = false;
        qsizetype count = 0;
        // The new row when it is shown.
        std::optional<Message> message;
    };

    static std::shared_ptr<MessageContainer> create();
    static std::shared_ptr<MessageContainer> create(Queues queues, Clock clock);

    Lock lock() const { return Lock(m_mutex); }

    // Settings. Assigning one only stores it; the shown rows change at the
    // next append or rebuild.
    bool enableMuteUserIds() const;
    void setEnableMuteUserIds(bool enabled);
    QVariantList muteUserIds() const;
    void setMuteUserIds(const QVariantList &entries);
    bool enableMuteWords() const;
    void setEnableMuteWords(bool enabled);
    QVariantList muteWords() const;
    void setMuteWords(const QVariantList &entries);
    bool enableEmotionMessage() const;
    void setEnableEmotionMessage(bool enabled);
    bool enableDebugMessage() const;
    void setEnableDebugMessage(bool enabled);

    // The shown rows. Hold lock() while using the reference.
    const MessageList &filteredMessages() const { return m_filteredMessages; }
    // A copy of the shown rows, taken under the lock.
    QList<Message> filteredMessagesCopy() const;
    // The number the next row gets.
    int64_t messageNo() const;
    // Every row appended since the last removeAll, muted and merged ones too.
    QList<Message> sourceMessages() const;

    // Numbers the chat, marks its author's first comment and appends it.
    AppendChatResult appendChat(const Chat &chat);
    // Appends a row the caller numbered with messageNo() while holding lock().
    AppendResult appendMessage(const Message &message);
    // The filter step under the current settings, into `shown` only.
    MessageFilter::Result filterAppend(const Message &message, MessageList &shown) const;

    // Re-filters every row in the background under the current settings and
    // swaps the result in on the main queue, then calls `completion` there.
    // When a newer rebuild or a removeAll came in meanwhile, the outdated
    // result is dropped (the completion still runs).
    void rebuildFilteredMessages(std::function<void()> completion);

    // Counts the distinct authors of user comments of the last 300 seconds;
    // `completion` runs on the background queue. Skipped (completion not
    // called) while a rebuild is being swapped in or another count runs.
    void calculateActive(std::function<void(int)> completion);

    // Starts a new program: no rows, numbering from 0, first comments anew.
    // The settings stay.
    void removeAll();

    // The comment rows of one author, muted ones included, oldest first.
    QList<Message> messages(const QString &userId) const;

private:
    MessageContainer(Queues queues, Clock clock);


    MessageFilterSettings settingsCopy() const;
    int32_t userAuthorNumber(const Message &message);
    // The number of a user comment's author in m_authors, given now for a new one.
    int32_t authorNumber(const QString &userId);
    AppendResult appendRow(const Message &message, int32_t authorNumber);
    // Settings are replaced whole, so a rebuild keeps the set it started with.
    void changeSettings(const std::function<void(MessageFilterSettings &)> &change);
    void swapInRebuild(MessageList rebuilt, qsizetype copiedCount, uint64_t generation,
                       const std::function<void()> &completion);
    int countActiveAuthors(const QDateTime &threshold) const;

    mutable std::recursive_mutex m_mutex;
    const Queues m_queues;
    const Clock m_clock;

    std::shared_ptr<const MessageFilter> m_filter;
    MessageList m_filteredMessages;
    int64_t m_messageNo = 0;
    MessageList m_sourceMessages;
    // What the active-user walk needs of the source rows, one entry per row
    // in the same order, kept beside the rows so the walk reads two compact
    // sequences instead of the rows themselves (twelve bytes a row):
    // when the row was made, in milliseconds since 1970,
    std::deque<qint64> m_rowDates;
    // and its author's number in m_authors, UserIdSet::none for rows that are
    // not comments of a user premium.
    std::deque<int32_t> m_rowAuthors;
    // The authors of user comments among the rows, numbered.
    UserIdSet m_authors;
    // By author number: whose first comment has been marked.
    std::vector<bool> m_firstChat;
    // Read without the lock when a count starts.
    std::atomic<bool> m_rebuildingFilteredMessages{false};
    std::atomic<bool> m_calculatingActive{false};

    // Raised by every rebuild request and every removeAll: a rebuild swaps its
    // result in only while its own number is still the latest.
    uint64_t m_rebuildGeneration = 0;
    // Raised by every removeAll, so a walk notices that its positions are gone.
    uint64_t m_rowsGeneration = 0;
};
