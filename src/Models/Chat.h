#pragma once

#include "ChatType.h"
#include "Premium.h"
#include "RoomPosition.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

// One received comment as the rest of the program sees it, independent of the
// stream's wire records. A plain value: built whole, never changed.
struct Chat {
    RoomPosition roomPosition = RoomPosition::arena;
    int64_t no = 0;
    QDateTime date;
    int64_t dateUsec = 0;
    std::optional<QStringList> mail;
    QString userId;
    QString comment;
    Premium premium = Premium::ippan;
    ChatType chatType = ChatType::comment();

    QString description() const;
};
