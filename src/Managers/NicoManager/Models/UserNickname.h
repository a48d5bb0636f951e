#pragma once

#include "Infrastructures/JsonFields.h"

#include <QByteArray>
#include <QString>
#include <optional>

// The answer to the nickname look-up ("/api/v1/user/nickname"); its keys are
// matched exactly as written.
struct UserNickname {
    struct Data {
        QString id;
        QString nickname;
    };

    Data data;

    static std::optional<UserNickname> decode(const QByteArray &json);
};
