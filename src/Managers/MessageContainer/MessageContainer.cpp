/*
 * Keeps a program's messages in arrival order beside a filtered list of them, and counts recently
 * active commenters. An append adds to the source rows, to two arrays parallel to them and, if the
 * filter lets it through, to the filtered list, all under one hold of the lock. New settings act
 * on later appends; rebuildFilteredMessages filters a snapshot on the background queue and swaps
 * the result in on the main queue. Generation numbers tell such late work that its rows or
 * settings are outdated.
 */
#include "MessageContainer.h"

#include "Infrastructures/Logger.h"
#include "Models/Premium.h"

namespace {

// How many rows the active-user walk reads per hold of the lock: short enough
// that appends on the main thread never wait noticeably.
constexpr qsizetype activeWalkChunk = 256;
// 300000 ms, so a comment counts as active for five minutes.
constexpr qint64 activeWindowMSecs = 300 * 1000;

} // namespace

std::shared_ptr<MessageContainer> MessageContainer::create()
{
    return create({TaskQueue::background(), TaskQueue::main()}, [] { return QDateTime::currentDateTimeUtc(); });
}

// The container has to be owned by a shared_ptr: its background tasks call shared_from_this to
// keep it alive.
std::shared_ptr<MessageContainer> MessageContainer::create(Queues queues, Clock clock)
{
    return std::shared_ptr<MessageContainer>(new MessageContainer(std::move(queues), std::move(clock)));
}

MessageContainer::MessageContainer(Queues queues, Clock clock)
    : m_queues(std::move(queues))
    , m_clock(std::move(clock))
    , m_filter(std::make_shared<const MessageFilter>(MessageFilterSettings{}))
{
}

MessageFilterSettings MessageContainer::settingsCopy() const
{
    const Lock guard = lock();
    return m_filter->settings();
}

// The filter in use is replaced, not edited, because a rebuild may be reading the old one without
// the lock. The change function runs while the lock is held. Rows already filtered stay as they
// are until a rebuild.
void MessageContainer::changeSettings(const std::function<void(MessageFilterSettings &)> &change)
{
    const Lock guard = lock();
    MessageFilterSettings settings = m_filter->settings();
    change(settings);
    m_filter = std::make_shared<const MessageFilter>(std::move(settings));
}

bool MessageContainer::enableMuteUserIds() const { return settingsCopy().enableMuteUserIds; }
QVariantList MessageContainer::muteUserIds() const { return settingsCopy().muteUserIds; }
bool MessageContainer::enableMuteWords() const { return settingsCopy().enableMuteWords; }
QVariantList MessageContainer::muteWords() const { return settingsCopy().muteWords; }
bool MessageContainer::enableEmotionMessage() const { return settingsCopy().enableEmotionMessage; }
bool MessageContainer::enableDebugMessage() const { return settingsCopy().enableDebugMessage; }

void MessageContainer::setEnableMuteUserIds(bool enabled)
{
    changeSettings([enabled](MessageFilterSettings &settings) { settings.enableMuteUserIds = enabled; });
}

void MessageContainer::setMuteUserIds(const QVariantList &entries)
{
    changeSettings([&entries](MessageFilterSettings &settings) { settings.muteUserIds = entries; });
}

void MessageContainer::setEnableMuteWords(bool enabled)
{
    changeSettings([enabled](MessageFilterSettings &settings) { settings.enableMuteWords = enabled; });
}

void MessageContainer::setMuteWords(const QVariantList &entries)
{
    changeSettings([&entries](MessageFilterSettings &settings) { settings.muteWords = entries; });
}

void MessageContainer::setEnableEmotionMessage(bool enabled)
{
    changeSettings([enabled](MessageFilterSettings &settings) { settings.enableEmotionMessage = enabled; });
}

void MessageContainer::setEnableDebugMessage(bool enabled)
{
    changeSettings([enabled](MessageFilterSettings &settings) { settings.enableDebugMessage = enabled; });
}

QList<Message> MessageContainer::filteredMessagesCopy() const
{
    const Lock guard = lock();
    return m_filteredMessages.toList();
}

int64_t MessageContainer::messageNo() const
{
    const Lock guard = lock();
    return m_messageNo;
}

QList<Message> MessageContainer::sourceMessages() const
{
    const Lock guard = lock();
    return m_sourceMessages.toList();
}

MessageContainer::AppendChatResult MessageContainer::appendChat(const Chat &chat)
{
    const Lock guard = lock();
    // Marked before filtering: a muted first comment still uses up the mark.
    bool isFirst = false;
    int32_t author = UserIdSet::none;
    if (PremiumInfo::isUser(chat.premium)) {
        author = authorNumber(chat.userId);
        // Reads the mark before setting it: a user's first comment gets true, the second false.
        isFirst = !m_firstChat[size_t(author)];
        m_firstChat[size_t(author)] = true;
    }
    // Takes the current number, which appendRow expects and then raises.
    Message row{m_messageNo, ChatMessage(chat, isFirst), m_clock()};
    const AppendResult result = appendRow(row, author);
    AppendChatResult answer{result.appended, result.count, std::nullopt};
    // appendRow has added its own copy to the source rows, so this one can be moved out. A row
    // that the filter held back gives no message.
    if (result.appended)
        answer.message = std::move(row);
    return answer;
}

// The caller has to number the message with the current messageNo(), as appendRow asserts.
MessageContainer::AppendResult MessageContainer::appendMessage(const Message &message)
{
    const Lock guard = lock();
    return appendRow(message, userAuthorNumber(message));
}

// Rows that are not user comments get UserIdSet::none, which keeps them out of the active count.
int32_t MessageContainer::userAuthorNumber(const Message &message)
{
    const ChatMessage *chat = message.chat();
    if (!chat || !PremiumInfo::isUser(chat->premium))
        return UserIdSet::none;
    return authorNumber(chat->userId);
}

// A new author adds one slot to m_firstChat, so that the author number stays a valid index into
// it.
int32_t MessageContainer::authorNumber(const QString &userId)
{
    const UserIdSet::Insertion author = m_authors.insert(userId);
    if (author.added)
        m_firstChat.push_back(false);
    return author.number;
}

// Called with the lock held. The source rows, dates and authors each grow by one entry, so that
// one index fits all three.
MessageContainer::AppendResult MessageContainer::appendRow(const Message &message, int32_t authorNumber)
{
    Q_ASSERT(message.messageNo == m_messageNo);
    ++m_messageNo;
    m_sourceMessages.append(message);
    // The 0 is only a filler: countActiveAuthors skips rows without an author before it looks at
    // the date.
    m_rowDates.push_back(authorNumber == UserIdSet::none ? 0 : message.date.toMSecsSinceEpoch());
    m_rowAuthors.push_back(authorNumber);
    const MessageFilter::Result result =
        m_filter->filterAppend(m_sourceMessages, m_sourceMessages.size() - 1, m_filteredMessages);
    return {result.appended, m_filteredMessages.size(), result.updatedPosition};
}

// Only the pointer is fetched under the lock; the filtering runs outside it, which works because a
// filter is not changed once it is in place.
MessageFilter::Result MessageContainer::filterAppend(const Message &message, MessageList &shown) const
{
    std::shared_ptr<const MessageFilter> filter;
    {
        const Lock guard = lock();
        filter = m_filter;
    }
    return filter->filterAppend(message, shown);
}

void MessageContainer::rebuildFilteredMessages(std::function<void()> completion)
{
    // Rows and settings are taken together, so one rebuild never mixes the
    // settings of two moments; the copy shares the rows' blocks.
    MessageList rows;
    std::shared_ptr<const MessageFilter> filter;
    uint64_t generation = 0;
    {
        const Lock guard = lock();
        rows = m_sourceMessages;
        filter = m_filter;
        // Outdates a rebuild still under way: if number 5 is running when this makes 6,
        // swapInRebuild drops the result of 5.
        generation = ++m_rebuildGeneration;
    }
    // Keeps the container alive until both posted tasks have run.
    auto self = shared_from_this();
    m_queues.background->post([self, rows = std::move(rows), filter, generation,
                               completion = std::move(completion)]() mutable {
        MessageList rebuilt;
        for (qsizetype i = 0; i < rows.size(); ++i)
            filter->filterAppend(rows, i, rebuilt);
        // Tells the swap how many source rows the new list already covers; read before the
        // snapshot is let go.
        const qsizetype copiedCount = rows.size();
        rows = {};
        self->m_queues.main->post([self, rebuilt = std::move(rebuilt), copiedCount, generation,
                                   completion = std::move(completion)]() mutable {
            self->swapInRebuild(std::move(rebuilt), copiedCount, generation, completion);
        });
    });
}

void MessageContainer::swapInRebuild(MessageList rebuilt, qsizetype copiedCount, uint64_t generation,
                                     const std::function<void()> &completion)
{
    bool applied = false;
    {
        const Lock guard = lock();
        // The generation differs after a newer rebuild or a removeAll. Applying this result then
        // would bring back old settings or the rows of a cleared program.
        if (generation == m_rebuildGeneration && copiedCount <= m_sourceMessages.size()) {
            m_rebuildingFilteredMessages = true;
            // If 100 rows were copied and 103 are there now, the loop below adds rows 100 to 102.
            m_filteredMessages = std::move(rebuilt);
            // Rows that arrived while the copy was filtered went into the old
            // list; they are filtered again, under the current settings.
            for (qsizetype i = copiedCount; i < m_sourceMessages.size(); ++i)
                m_filter->filterAppend(m_sourceMessages, i, m_filteredMessages);
            m_rebuildingFilteredMessages = false;
            applied = true;
        }
    }
    if (applied)
        LOG_DEBUG("completed to rebuild filtered messages");
    else
        LOG_DEBUG("dropped an outdated rebuild of filtered messages");
    // Called for a dropped rebuild too, and after the lock has been released.
    if (completion)
        completion();
}

// Counts in the background. The completion runs on the background queue, and not at all when the
// call is skipped by one of the two checks.
void MessageContainer::calculateActive(std::function<void(int)> completion)
{
    if (m_rebuildingFilteredMessages.load()) {
        LOG_DEBUG("detected rebuilding filtered messages, so skip calculating active.");
        return;
    }
    bool idle = false;
    // Tests and sets the flag in one step, so of two calls at the same moment only one goes on.
    if (!m_calculatingActive.compare_exchange_strong(idle, true)) {
        LOG_DEBUG("detected duplicate calculating, so skip calculating active.");
        return;
    }
    auto self = shared_from_this();
    m_queues.background->post([self, completion = std::move(completion)] {
        // At 12:05:00 the threshold is 12:00:00; a comment of exactly that time still counts.
        const QDateTime threshold = self->m_clock().addMSecs(-activeWindowMSecs);
        const int count = self->countActiveAuthors(threshold);
        // The flag is still set here, so a calculateActive call made from inside the completion is
        // skipped as a duplicate.
        if (completion)
            completion(count);
        const Lock guard = self->lock();
        self->m_calculatingActive = false;
    });
}

// Walks from the newest row back to the first user comment older than the
// threshold. Rows that are not user comments neither count nor stop the walk.
// A removeAll in the middle means the positions belong to a new program: the
// walk starts over on the rows that are there now.
int MessageContainer::countActiveAuthors(const QDateTime &threshold) const
{
    // By author number: who has been counted.
    std::vector<bool> counted;
    int count = 0;
    uint64_t rowsGeneration = 0;
    qsizetype position = 0;
    {
        const Lock guard = lock();
        rowsGeneration = m_rowsGeneration;
        // One past the next row to read; rows appended after this point are not visited.
        position = qsizetype(m_rowAuthors.size());
    }
    const qint64 thresholdMSecs = threshold.toMSecsSinceEpoch();
    while (position > 0) {
        // Locked anew for each chunk. 600 rows are read as 599 to 344, 343 to 88 and 87 to 0, and
        // appends can get in between.
        const Lock guard = lock();
        if (rowsGeneration != m_rowsGeneration) {
            rowsGeneration = m_rowsGeneration;
            position = qsizetype(m_rowAuthors.size());
            counted.clear();
            count = 0;
            continue;
        }
        // Gives each known author a slot before the marks are indexed; marks already set are kept.
        counted.resize(size_t(m_authors.size()));
        const qsizetype end = std::max<qsizetype>(0, position - activeWalkChunk);
        for (qsizetype i = position - 1; i >= end; --i) {
            const int32_t author = m_rowAuthors[size_t(i)];
            if (author == UserIdSet::none)
                continue;
            if (m_rowDates[size_t(i)] < thresholdMSecs)
                return count;
            if (!counted[size_t(author)]) {
                counted[size_t(author)] = true;
                ++count;
            }
        }
        position = end;
    }
    return count;
}

// Rows, their parallel arrays, authors and first-comment marks are cleared under one lock, since
// they refer to each other by index. The filter and its settings stay.
void MessageContainer::removeAll()
{
    const Lock guard = lock();
    m_sourceMessages.clear();
    m_rowDates.clear();
    m_rowAuthors.clear();
    m_filteredMessages.clear();
    m_authors.clear();
    m_firstChat.clear();
    m_messageNo = 0;
    // The first number makes a running countActiveAuthors start over, the second makes a pending
    // rebuild be dropped.
    ++m_rowsGeneration;
    ++m_rebuildGeneration;
}

// Searches the source rows, so comments that the filter hides are included, in arrival order.
QList<Message> MessageContainer::messages(const QString &userId) const
{
    const Lock guard = lock();
    QList<Message> rows;
    for (qsizetype i = 0; i < m_sourceMessages.size(); ++i) {
        const Message &row = m_sourceMessages.at(i);
        if (const ChatMessage *chat = row.chat(); chat && chat->userId == userId)
            rows.append(row);
    }
    return rows;
}
