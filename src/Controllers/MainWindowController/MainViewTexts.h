#pragma once

#include "Infrastructures/AppError.h"
#include "Managers/NicoManager/NicoConnectContext.h"
#include "Models/Chat.h"
#include "Models/Live.h"

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>

// What a main window writes about its session and its program, as plain
// texts, so the choices can be read and tested without a window.
namespace MainViewTexts {

// Shown in the header while a value is unknown.
inline const QString unknownValue = QStringLiteral("---");
inline const QString unknownElapsedTime = QStringLiteral("--:--:--");
inline const QString unknownRankDate = QStringLiteral("[--:--]");

// The localized reason of a failed preparation, by the session's error.
QString preparationFailureReason(const ErrorPtr &error);

// The system row of a first data report; none for the quiet reconnects.
std::optional<QString> connectedRowText(const NicoConnectContext &context);
// The system row of a disconnect while connected or connecting.
std::optional<QString> disconnectedRowText(const NicoDisconnectContext &context);
// The debug row of every disconnect, with the flags before the reaction.
QString disconnectNotice(const NicoDisconnectContext &context, bool connected, bool connecting);
// "Reconnecting... (no pong)".
QString reconnectingNotice(NicoReconnectReason reason);

// A caster's "/gift " announcement.
bool isGiftAnnouncement(const Chat &chat);

// A statistics value with "," every three digits; absent counts as 0.
QString statisticText(std::optional<int64_t> value);

// Time since the program began as [-]HH:MM:SS; hours are not capped.
QString elapsedTimeText(const std::optional<Live> &live, const QDateTime &now);

QString rankText(std::optional<int> rank);
// "[9:05]" in the local time zone.
QString rankDateText(const std::optional<QDateTime> &date);

// The ranking poller's state as the debug row names it.
QString rankingManagerState(bool running);

} // namespace MainViewTexts
