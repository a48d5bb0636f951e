#pragma once

#include "ChatMessage.h"

#include <QDateTime>
#include <QtGlobal>
#include <QString>
#include <cstdint>
#include <variant>

// A notice the window writes into its comment table.
struct SystemMessage {
    QString message;
};

// A diagnostic line. The store raises `repeatCount` when it folds identical
// consecutive lines into one row.
struct DebugMessage {
    QString message;
    int64_t repeatCount = 1;
};

// One row of a comment table.
struct Message {
    // The cases in their fixed order: system, chat, debug.
    using ContentType = std::variant<SystemMessage, ChatMessage, DebugMessage>;

    // The row's number in its store, counted from 0 in order of arrival.
    int64_t messageNo = 0;
    ContentType content;
    // When the row was made.
    QDateTime date;

    const SystemMessage *system() const { return std::get_if<SystemMessage>(&content); }
    const ChatMessage *chat() const { return std::get_if<ChatMessage>(&content); }
    const DebugMessage *debug() const { return std::get_if<DebugMessage>(&content); }

    // A gift comment, whose row is sized for and shows the gift's image.
    bool hasGiftImage() const;
};

// Rows live in QLists of many thousands; every member is relocatable, so the
// lists move rows with memcpy when they grow.
Q_DECLARE_TYPEINFO(Message, Q_RELOCATABLE_TYPE);
