/*
 * Pairs an account's id with its nickname and formats both on one line.
 */
#pragma once

#include <QString>

// The signed-in account.
struct User {
    QString userId;
    QString nickname;

    QString description() const
    {
        return QStringLiteral("User: userId[") + userId + QStringLiteral("] nickname[") + nickname + QStringLiteral("]");
    }
};
