#pragma once

#include "Chat.h"

#include <QDateTime>
#include <QString>
#include <cstdint>

// A comment as a table row shows it. Built only from a `Chat`; the row keeps
// neither `dateUsec` nor `mail`.
//
// Rows are kept by the hundred thousand: the small fields come last, so they
// share one word.
struct ChatMessage {
    ChatMessage(const Chat &chat, bool isFirst);

    int64_t no;
    QDateTime date;
    QString userId;
    // The chat's text; a caster's link-bearing comment without its markup tags.
    QString comment;
    ChatType chatType;
    RoomPosition roomPosition;
    Premium premium;
    // The author's first comment in the store that made the row.
    bool isFirst;
};
