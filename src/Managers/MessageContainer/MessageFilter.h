#pragma once

#include "MessageList.h"
#include "Models/Message.h"
#include "MuteWordMatcher.h"
#include "UserIdSet.h"

#include <QList>
#include <QString>
#include <QVariantList>
#include <optional>

// The six settings that decide which rows a comment table shows.
struct MessageFilterSettings {
    bool enableMuteUserIds = false;
    // Entries keyed "UserId".
    QVariantList muteUserIds;
    bool enableMuteWords = false;
    // Entries keyed "Word".
    QVariantList muteWords;
    // Stored only: no row kind is an emotion row.
    bool enableEmotionMessage = true;
    bool enableDebugMessage = false;
};

// One set of settings made ready for filtering: immutable, so a rebuild on a
// background thread can keep the set it started with while the window
// changes the settings.
class MessageFilter
{
public:
    struct Result {
        bool appended = false;
        // The shown row that absorbed a repeated debug row.
        std::optional<qsizetype> updatedPosition;
    };

    explicit MessageFilter(MessageFilterSettings settings);

    const MessageFilterSettings &settings() const { return m_settings; }

    // Adds `row` to `shown`, folds it into the last shown row, or drops it.
    // Changes nothing but `shown`.
    Result filterAppend(const Message &row, MessageList &shown) const;
    // The same for the row at `position` of `rows`, which `shown` then holds
    // with `rows` instead of a copy of it.
    Result filterAppend(const MessageList &rows, qsizetype position, MessageList &shown) const;

private:
    enum class Decision { show, drop, merged };
    // Whether the row shows; a repeated debug row is folded into `shown` here.
    Decision decide(const Message &row, MessageList &shown) const;
    // The result of a decision; `append` adds a row that shows.
    template <typename Append>
    static Result apply(Decision decision, const MessageList &shown, Append append);
    bool isMuted(const ChatMessage &chat) const;
    static std::optional<qsizetype> mergeDebug(const Message &row, const DebugMessage &debug,
                                               MessageList &shown);

    MessageFilterSettings m_settings;
    MuteWordMatcher m_muteWords;
    UserIdSet m_muteUserIds;
};
