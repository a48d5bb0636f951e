/*
 * Answers true only for gift chats; chat() is null for system and debug rows.
 */
#include "Message.h"

bool Message::hasGiftImage() const
{
    const ChatMessage *row = chat();
    return row && row->chatType.isGift();
}
