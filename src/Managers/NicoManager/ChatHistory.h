#pragma once

#include "Models/Chat.h"

#include <QList>

// The history of one View loop: chats collected while the stream's position
// lies before the history margin, handed to the delegate once per View.
// Shared by the loop and the segment message handler; the client's id set
// holds the meta ids of the chats in `chats`.
struct ChatHistory {
    // The current View lies before the margin: chats are collected, not delivered.
    bool isFetching = true;
    // The end of the history has been announced.
    bool didFinish = false;
    // Chats collected in this loop; a flush does not reset it.
    qint64 totalCount = 0;
    // Chats collected since the last flush.
    QList<Chat> chats;
};
