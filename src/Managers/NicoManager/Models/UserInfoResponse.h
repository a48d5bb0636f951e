/*
 * Carries one user's profile fields, filled in by decode.
 */
#pragma once

#include "Infrastructures/JsonFields.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>

// The answer to the user-info look-up ("/open_id/userinfo").
struct UserInfoResponse {
    QString sub;
    QString nickname;
    QUrl profile;
    QUrl picture;
    std::optional<QString> gender;
    std::optional<QString> zoneinfo;
    int64_t updatedAt = 0;

    // Gives nullopt instead of a half-filled value when parsing or a field fails.
    static std::optional<UserInfoResponse> decode(const QByteArray &json);
};
