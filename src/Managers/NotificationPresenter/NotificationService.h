#pragma once

#include <QString>

// Where the desktop's notification server (freedesktop notifications) is
// found on the session bus.
namespace NotificationService {

inline const QString name = QStringLiteral("org.freedesktop.Notifications");
inline const QString path = QStringLiteral("/org/freedesktop/Notifications");
inline const QString interface = QStringLiteral("org.freedesktop.Notifications");

} // namespace NotificationService
