/*
 * Collects comments and, on a repeating timer, works out what share of recent commenters wrote
 * laughter. add() only appends under the mutex; ageing and removal of repeated users wait for
 * pruneChats at the start of each check. checkKusaRate then judges a copy of the list and calls
 * the delegate with the mutex released.
 */
#include "KusaCommentDetector.h"

#include "Infrastructures/Logger.h"

#include <QSet>
#include <array>

namespace {

// Comments older than this no longer count.
constexpr qint64 windowMsecs = 10 * 1000;
// Only the most recent distinct commenters count.
constexpr size_t maxCountedUsers = 20;
// Fewer comments than this never make a burst.
constexpr size_t minCountedChats = 5;
// The rate must exceed this: 6 laughing out of 20 is not a burst, 7 is.
constexpr double burstRate = 0.3;

// The patterns are constants of the program, so an invalid one aborts at construction instead of
// silently never matching.
QRegularExpression fixedPattern(const QString &pattern)
{
    QRegularExpression expression(pattern);
    if (!expression.isValid())
        qFatal("Invalid laughter pattern %s: %s", qPrintable(pattern), qPrintable(expression.errorString()));
    return expression;
}

} // namespace

KusaCommentDetector::KusaCommentDetector(QObject *parent, Clock clock, std::chrono::milliseconds checkInterval,
                                         std::shared_ptr<Scheduler> scheduler)
    : QObject(parent)
    , m_clock(std::move(clock))
    , m_checkInterval(checkInterval)
    , m_scheduler(scheduler ? std::move(scheduler) : Scheduler::main())
    , m_kusaRegexp(fixedPattern(QStringLiteral("^(w|W|ｗ|Ｗ){1,}$")))
    , m_waraRegexp(fixedPattern(QStringLiteral("^.+(w|W|ｗ|Ｗ){1,}$")))
    , m_aRegexp(fixedPattern(QStringLiteral("^あ$")))
    , m_eRegexp(fixedPattern(QStringLiteral("^え$")))
    , m_noRegexp(fixedPattern(QStringLiteral("^ノ$")))
{
}

KusaCommentDetector::~KusaCommentDetector()
{
    LOG_DEBUG("deinit");
}

void KusaCommentDetector::start(KusaCommentDetectorDelegate *delegate)
{
    m_delegate.reset(delegate);
    {
        std::lock_guard lock(m_chatsMutex);
        m_chats.clear();
    }
    const double seconds = std::chrono::duration<double>(m_checkInterval).count();
    // Replacing the timer ends the previous one, so a second start() does not double the checks.
    m_timer = std::make_unique<RepeatingTimer>(m_scheduler, seconds, [this] { checkKusaRate(); });
    sendDebugMessage(QStringLiteral("KusaChecker started."));
}

void KusaCommentDetector::stop()
{
    // Safe from inside a check: a delegate may stop the detector there.
    m_timer.reset();
    sendDebugMessage(QStringLiteral("KusaChecker stopped."));
}

void KusaCommentDetector::add(const Chat &chat)
{
    if (chat.chatType.kind() != ChatType::Kind::comment)
        return;
    std::lock_guard lock(m_chatsMutex);
    m_chats.push_back(chat);
}

void KusaCommentDetector::checkKusaRate()
{
    // pruneChats takes the mutex itself, and std::mutex is not recursive, so it must be called
    // without the lock.
    pruneChats();
    std::vector<Chat> chats;
    {
        std::lock_guard lock(m_chatsMutex);
        chats = m_chats;
    }

    double rate = 0;
    // With too few comments the rate stays 0, which also rules out dividing by zero.
    if (chats.size() >= minCountedChats) {
        size_t laughing = 0;
        for (const Chat &chat : chats) {
            if (isLaughter(chat.comment))
                ++laughing;
        }
        rate = static_cast<double>(laughing) / static_cast<double>(chats.size());
    }

    // The percentage is cut, not rounded: 4 of 13 shows "30 %" and still counts as a burst.
    sendDebugMessage(QStringLiteral("Kusa rate: ") + QString::number(static_cast<int>(rate * 100))
                     + QStringLiteral(" %"));
    if (rate > burstRate) {
        if (auto *delegate = m_delegate.get())
            delegate->kusaCommentDetectorDidDetectKusa();
    }
}

void KusaCommentDetector::pruneChats()
{
    const QDateTime now = m_clock();
    std::lock_guard lock(m_chatsMutex);

    std::vector<Chat> firstOfEachUser;
    QSet<QString> seenUsers;
    for (Chat &chat : m_chats) {
        // Tested before the user is marked as seen, so an expired comment does not hide a newer
        // one by the same user. A comment exactly ten seconds old is dropped; one dated ahead of
        // the clock stays.
        if (chat.date.msecsTo(now) >= windowMsecs)
            continue;
        // The earliest comment still in the window stands for its user; later ones are discarded
        // here.
        if (seenUsers.contains(chat.userId))
            continue;
        seenUsers.insert(chat.userId);
        firstOfEachUser.push_back(std::move(chat));
    }
    // The list is in order of arrival, so the surplus goes from the front: with 23 users the first
    // 3 are removed.
    if (firstOfEachUser.size() > maxCountedUsers)
        firstOfEachUser.erase(firstOfEachUser.begin(), firstOfEachUser.end() - maxCountedUsers);
    m_chats = std::move(firstOfEachUser);
}

// One matching pattern is enough. "lolw" matches because text may precede the final letter, while
// "ww!" does not.
bool KusaCommentDetector::isLaughter(const QString &comment) const
{
    const std::array<const QRegularExpression *, 5> patterns = {&m_kusaRegexp, &m_waraRegexp, &m_aRegexp,
                                                                &m_eRegexp, &m_noRegexp};
    for (const QRegularExpression *pattern : patterns) {
        if (pattern->match(comment).hasMatch())
            return true;
    }
    return false;
}

void KusaCommentDetector::sendDebugMessage(const QString &message)
{
    if (auto *delegate = m_delegate.get())
        delegate->kusaCommentDetectorDidReceiveDebugMessage(message);
}
