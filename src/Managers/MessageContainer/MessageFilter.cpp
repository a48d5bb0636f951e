/*
 * Decides for one row at a time whether a shown list gains it, folds it into its last row or
 * leaves it out. Both filterAppend overloads run decide first, which may already change the list
 * by merging, and then apply, which turns the decision into a Result and appends if needed. Rows
 * must come in messageNo order, since debug merging compares numbers with the last shown row.
 */
#include "MessageFilter.h"

#include <QVariantMap>

namespace {

UserIdSet userIdsOf(const QVariantList &entries)
{
    static const QString userIdKey = QStringLiteral("UserId");
    UserIdSet ids;
    for (const QVariant &entry : entries) {
        // An entry that is not a map converts to an empty one, so it is skipped like one without
        // the key.
        const QVariantMap map = entry.toMap();
        const auto id = map.constFind(userIdKey);
        if (id != map.constEnd())
            ids.insert(id->toString());
    }
    return ids;
}

} // namespace

// The matchers read m_settings, not the moved-from parameter, so m_settings must stay declared
// before them.
MessageFilter::MessageFilter(MessageFilterSettings settings)
    : m_settings(std::move(settings))
    , m_muteWords(m_settings.muteWords)
    , m_muteUserIds(userIdsOf(m_settings.muteUserIds))
{
}

bool MessageFilter::isMuted(const ChatMessage &chat) const
{
    if (m_settings.enableMuteWords && m_muteWords.matches(chat.comment))
        return true;
    return m_settings.enableMuteUserIds && m_muteUserIds.contains(chat.userId);
}

// A debug row that directly continues the last shown run of the same text
// (no other row appended in between, shown or not) raises that run's count.
std::optional<qsizetype> MessageFilter::mergeDebug(const Message &row, const DebugMessage &debug,
                                                   MessageList &shown)
{
    if (shown.isEmpty())
        return std::nullopt;
    // The const overload only reads; the other may copy a shared row even when nothing merges.
    const Message &last = std::as_const(shown).last();
    const DebugMessage *run = last.debug();
    // A run numbered 7 with repeatCount 3 is continued by row 10 only; row 11 starts a new one.
    if (!run || run->message != debug.message || last.messageNo + run->repeatCount != row.messageNo)
        return std::nullopt;
    // Built before the assignment below replaces the content that run points into.
    DebugMessage merged{run->message, run->repeatCount + 1};
    shown.last().content = std::move(merged);
    return shown.size() - 1;
}

MessageFilter::Decision MessageFilter::decide(const Message &row, MessageList &shown) const
{
    if (const ChatMessage *chat = row.chat()) {
        if (isMuted(*chat))
            return Decision::drop;
    } else if (const DebugMessage *debug = row.debug()) {
        if (!m_settings.enableDebugMessage)
            return Decision::drop;
        if (mergeDebug(row, *debug, shown))
            return Decision::merged;
    }
    return Decision::show;
}

template <typename Append>
MessageFilter::Result MessageFilter::apply(Decision decision, const MessageList &shown, Append append)
{
    switch (decision) {
    case Decision::show:
        append();
        return {true, std::nullopt};
    case Decision::merged:
        return {false, shown.size() - 1};
    case Decision::drop:
        break;
    }
    return {};
}

MessageFilter::Result MessageFilter::filterAppend(const Message &row, MessageList &shown) const
{
    return apply(decide(row, shown), shown, [&] { shown.append(row); });
}

MessageFilter::Result MessageFilter::filterAppend(const MessageList &rows, qsizetype position,
                                                  MessageList &shown) const
{
    return apply(decide(rows.at(position), shown), shown, [&] { shown.appendShared(rows, position); });
}
